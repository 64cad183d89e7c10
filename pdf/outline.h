#pragma once

#include <cairo.h>

#include <vector>

#include "pdf/document.h"
#include "pdf/page_layout.h"

namespace kelmotra::pdf {

// Adds the PDF outline to `surface`: one entry per heading in reading order,
// each pointing at its heading; headings of levels 1 and 2 at the top, deeper
// ones below the level-2 heading before them.
void add_outline(cairo_surface_t* surface, const std::vector<Block>& blocks, const Layout& layout);

}  // namespace kelmotra::pdf
