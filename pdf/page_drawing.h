#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/page_layout.h"

namespace kelmotra::pdf {

// What frames one page: its number among `total` (1-based), the running
// header's text ("" for none) and whether it has a footer.
struct PageFrame {
  size_t number = 1;
  size_t total = 1;
  std::string header;
  bool footer = true;
};

// Draws page `page` (0-based) of `layout` on `cr` with the header and the
// footer "第 {n} 页 / 共 {total} 页" that `frame` asks for, loading each picture
// only while it is painted; a picture that passes through is left to be added
// later, its caption drawn. Throws Failure when a report image cannot be read;
// a logo that cannot be read leaves its box empty and one warning.
void draw_page(cairo_t* cr, const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               const Layout& layout, size_t page, const PageFrame& frame);

// Draws lines [p.first_line, p.first_line + p.line_count) of `text`, the first
// line's top at `p.y`, its left edge at `p.x`.
void draw_lines(cairo_t* cr, const TextBlock& text, const Placement& p);

// Draws `text` in the text face at `size` points, grey, its left edge at `x`
// (centred on the page when `x` is negative) and its baseline at `baseline`.
void draw_small_line(cairo_t* cr, const std::string& text, double size, double x, double baseline);

}  // namespace kelmotra::pdf
