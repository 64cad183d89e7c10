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

// The picture of an Image or Logo block: its file and header size; `present`
// is false for a logo that cannot be read (its box stays empty). `passes_through`:
// its PNG data goes into the PDF as it is (its box is left empty when drawing),
// as `facts` describe. `caption` is the line shown under it ("" for none).
// `keeps_shape`: drawn at its own aspect ratio inside its box (a logo, whose box
// is its tag's) rather than filling the box (a graph, laid out at its shape).
struct Picture {
  PngSize size;
  bool present = false;
  ImageFile file;
  PngFacts facts;
  bool passes_through = false;
  std::string caption;
  bool keeps_shape = false;
};

// A piece of one block placed on a page: the whole block, for text the lines
// [first_line, first_line + line_count), for a table the row `first_line`.
struct Placement {
  size_t block = 0;
  double x = 0;
  double y = 0;  // top edge, points from the page's top
  double width = 0;
  double height = 0;
  size_t first_line = 0;
  size_t line_count = 0;
};

// Where `picture` is drawn within its placement `p`: the whole box, or, when it
// keeps its shape, the largest box of its own aspect ratio centred in `p`.
Placement picture_box(const Picture& picture, const Placement& p);

// Where a heading or an image landed, for the outline.
struct Mark {
  size_t block = 0;
  size_t page = 0;  // 0-based
  double y = 0;
};

// A table as it is drawn: each column's left edge (from the table's) and width,
// each row's height, and each cell's text shaped to its column, row by row.
struct TableShape {
  std::vector<double> column_x;
  std::vector<double> column_width;
  std::vector<double> row_height;
  std::vector<std::vector<TextBlock>> cells;
};

// Room around a cell's text, in points.
constexpr double kCellPadX = 5;
constexpr double kCellPadY = 3.5;

// The whole document cut into pages, before anything is drawn.
struct Layout {
  std::vector<std::vector<Placement>> pages;
  // Per block up to the last one laid out (none after it): its text, an
  // image's caption, else empty. Only the line boxes are kept; shape_page
  // shapes a page's texts again for drawing.
  std::vector<TextBlock> texts;
  std::vector<TableShape> tables;  // per block as `texts`: a table's shape, else empty
  std::vector<Mark> marks;         // headings and images in reading order
};

// Gap between a picture and its caption, in points.
constexpr double kCaptionGap = 4;

// Lays blocks [from, to) of `blocks` out on A4 pages, the first starting `top`
// points from the page's top: text shaped by pango within the margins, a picture
// never split and scaled to the text width (to the page height at most) with its
// caption below it, the logo in its tag's box, a table row by row (its columns as
// wide as their text, narrowed to the text width; a row never split, the header
// rows again at the top of each page it continues on), a heading kept on the
// page of what follows it. `pictures` runs parallel to `blocks` (Image and Logo blocks only).
Layout lay_out(const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               PangoContext* context, size_t from = 0, size_t to = static_cast<size_t>(-1),
               double top = kMargin);

// Lays blocks [from, to) out again after the text of blocks `changed` changed:
// every other block keeps its shaped text from `previous`, which lay_out made of
// the same blocks.
Layout lay_out_again(Layout previous, const std::vector<size_t>& changed,
                     const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
                     PangoContext* context, size_t from = 0, size_t to = static_cast<size_t>(-1),
                     double top = kMargin);

// Shapes the texts placed on page `page` of `layout` again, as lay_out shaped
// them, for drawing; release_page lets them go once the page is drawn, so one
// page's shaped text is held at a time whatever the document's length.
void shape_page(Layout& layout, const std::vector<Block>& blocks,
                const std::vector<Picture>& pictures, PangoContext* context, size_t page);
void release_page(Layout& layout, size_t page);

}  // namespace kelmotra::pdf
