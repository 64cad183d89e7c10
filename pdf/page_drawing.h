#pragma once

#include <cairo.h>

#include <cstddef>
#include <vector>

#include "pdf/document.h"
#include "pdf/page_layout.h"

namespace kelmotra::pdf {

// Draws page `page` (0-based) of `layout` on `cr` and its footer
// "第 {n} 页 / 共 {total} 页", loading each picture only while it is painted.
// Throws Failure when a report image cannot be read; a logo that cannot be
// read leaves its box empty.
void draw_page(cairo_t* cr, const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               const Layout& layout, size_t page);

}  // namespace kelmotra::pdf
