#pragma once

#include <cairo.h>

#include <vector>

#include "pdf/document.h"
#include "pdf/image_note.h"
#include "pdf/page_layout.h"

namespace kelmotra::pdf {

// Adds the PDF outline to `surface`, each entry pointing at its place (`marks`,
// pages counted among all pages): headings of levels 1 and 2 at the top, open,
// deeper headings below the level-2 heading before them, and below a section one
// entry per subject whose graphs it shows (the subject that `notes` give for the
// image's path; a bare number after its kind: "处理器 0"), in the order the body
// shows them, each at its first graph.
void add_outline(cairo_surface_t* surface, const std::vector<Block>& blocks,
                 const std::vector<Mark>& marks, const std::vector<ImageNote>& notes);

}  // namespace kelmotra::pdf
