#pragma once

#include <pango/pango.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/png_file.h"
#include "pdf/text_block.h"

namespace kelmotra::pdf {

// A4 in points, and the printed area inside its margins.
constexpr double kPageWidth = 595.276;
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 56.7;  // 20 mm
constexpr double kTextWidth = kPageWidth - 2 * kMargin;
constexpr double kTextBottom = kPageHeight - kMargin;

// The picture of an Image or Logo block: its file (resolved) and header size;
// `present` is false for a logo that cannot be read (its box stays empty).
struct Picture {
  std::string path;
  PngSize size;
  bool present = false;
};

// A piece of one block placed on a page: the whole block, or for text the
// lines [first_line, first_line + line_count).
struct Placement {
  size_t block = 0;
  double x = 0;
  double y = 0;  // top edge, points from the page's top
  double width = 0;
  double height = 0;
  size_t first_line = 0;
  size_t line_count = 0;
};

// Where a heading or an image landed, for the outline.
struct Mark {
  size_t block = 0;
  size_t page = 0;  // 0-based
  double y = 0;
};

// The whole document cut into pages, before anything is drawn.
struct Layout {
  std::vector<std::vector<Placement>> pages;
  std::vector<TextBlock> texts;  // per block; empty for non-text blocks
  std::vector<Mark> marks;  // headings and images in reading order
};

// Lays `blocks` out on A4 pages: text shaped by pango within the margins, a
// picture never split and scaled to the text width (to the page height at most),
// the logo in its tag's box, a heading kept on the page of what follows it.
// `pictures` runs parallel to `blocks` (used for Image and Logo blocks only).
Layout lay_out(const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               PangoContext* context);

}  // namespace kelmotra::pdf
