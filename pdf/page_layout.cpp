/*
 * Turns a list of blocks into pages of placements in two passes. The first shapes each block in
 * the range and keeps its line boxes or table rows. The second walks the blocks in order with a
 * vertical cursor, starting a page when the next piece would pass kTextBottom. Shaping must finish
 * first, because a heading looks ahead at the heights of what follows it. Placements refer to
 * blocks by index, so the same blocks and pictures must be given again when a page's texts are
 * shaped for drawing and then released.
 */
#include "pdf/page_layout.h"

#include <algorithm>
#include <cmath>
#include <tuple>
#include <utility>

namespace kelmotra::pdf {
namespace {

constexpr double kIndentStep = 18;  // per list level
constexpr double kCssPixel = 0.75;  // points per CSS pixel
constexpr double kRuleHeight = 14;
// 728.49 points, the tallest a picture may be drawn.
constexpr double kTextHeight = kTextBottom - kMargin;

bool is_text(const Block& block) {
  return block.kind == BlockKind::Heading || block.kind == BlockKind::Paragraph ||
         block.kind == BlockKind::Code;
}

double space_before(const Block& block) {
  if (block.kind != BlockKind::Heading) return 0;
  return block.level <= 1 ? 6 : block.level == 2 ? 16 : 10;
}

double space_after(const Block& block) {
  switch (block.kind) {
    case BlockKind::Heading:
      return 6;
    case BlockKind::Image:
    case BlockKind::Logo:
      return 8;
    case BlockKind::Rule:
      return 0;
    default:
      return 7;
  }
}

// Pango measures in units of 1/PANGO_SCALE. The logical rectangle is used rather than the ink one,
// so the advance of the glyphs counts and not just their visible marks.
double text_width(const TextBlock& text) {
  PangoRectangle logical{};
  pango_layout_get_extents(text.layout.get(), nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

// One cell's text: the header's in bold, placed in its column as `align` says.
TextBlock shape_cell(PangoContext* context, const std::vector<TextRun>& runs, bool header,
                     Align align, double width) {
  Block cell;
  cell.kind = BlockKind::Table;  // shaped in the tables' size
  cell.runs = runs;
  // A blank stands in for an empty cell, so that the cell still has a line and its row a height;
  // shape_table reads the last line of every cell.
  if (cell.runs.empty()) cell.runs.push_back({" "});
  if (header) {
    for (TextRun& run : cell.runs) run.bold = true;
  }
  cell.align = align;
  return shape_text(context, cell, width);
}

// Each column as wide as its widest cell; when they do not fit in `available`,
// a column narrower than an even share keeps its width and the others share the
// rest by their widths.
std::vector<double> column_widths(std::vector<double> natural, double available) {
  double total = 0;
  for (double w : natural) total += w;
  // Past this test at least one column is wider than the even share, so `wide` is above zero when
  // it divides. For widths 50, 200 and 250 in 300 points the share is 100: the first keeps 50, and
  // the others split 250 as 111.1 and 138.9.
  if (total <= available || natural.empty()) return natural;
  const double share = available / static_cast<double>(natural.size());
  double kept = 0, wide = 0;
  for (double w : natural) (w <= share ? kept : wide) += w;
  for (double& w : natural) {
    if (w > share) w = (available - kept) * w / wide;
  }
  return natural;
}

// Shapes every cell twice: once at the full available width to learn its natural width, then at
// its column's final width to learn its height. Cells beyond the declared columns are ignored, and
// short rows are filled with blank cells. Without columns the shape stays empty, which place_table
// takes as nothing to place.
TableShape shape_table(PangoContext* context, const Table& table, double available) {
  TableShape shape;
  const size_t columns = table.columns.size();
  if (columns == 0) return shape;
  std::vector<double> natural(columns, 2 * kCellPadX + 12);
  for (size_t r = 0; r < table.rows.size(); ++r) {
    for (size_t c = 0; c < columns && c < table.rows[r].size(); ++c) {
      const TextBlock probe =
          shape_cell(context, table.rows[r][c], r < table.header_rows, Align::Left, available);
      // Rounding up keeps a column that is not narrowed at least as wide as its text, so a
      // fraction of a point cannot wrap it in the second shaping.
      natural[c] = std::max(natural[c], std::ceil(text_width(probe)) + 2 * kCellPadX);
    }
  }
  shape.column_width = column_widths(natural, available);
  double x = 0;
  for (double w : shape.column_width) {
    shape.column_x.push_back(x);
    x += w;
  }
  for (size_t r = 0; r < table.rows.size(); ++r) {
    std::vector<TextBlock> cells;
    double height = 0;
    for (size_t c = 0; c < columns; ++c) {
      static const std::vector<TextRun> kEmpty;
      const std::vector<TextRun>& runs = c < table.rows[r].size() ? table.rows[r][c] : kEmpty;
      cells.push_back(shape_cell(context, runs, r < table.header_rows, table.columns[c],
                                 shape.column_width[c] - 2 * kCellPadX));
      height = std::max(height, cells.back().lines.back().bottom);
    }
    shape.cells.push_back(std::move(cells));
    shape.row_height.push_back(height + 2 * kCellPadY);
  }
  return shape;
}

double width_of_block(const Block& block) { return kTextWidth - kIndentStep * block.indent; }

// The text block `i` shows, shaped as laid out: a text block's own text, an
// image's caption; none for the rest (a table's cells are its shape's).
TextBlock shape_block(const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
                      PangoContext* context, size_t i) {
  if (is_text(blocks[i])) return shape_text(context, blocks[i], width_of_block(blocks[i]));
  if (blocks[i].kind == BlockKind::Image && !pictures[i].caption.empty()) {
    Block caption;
    caption.runs = {{pictures[i].caption, false}};
    return shape_text(context, caption, width_of_block(blocks[i]));
  }
  return {};
}

// Holds the state of one layout run: `out_` collects the result and `y_` is the top of the next
// piece on the last page. Blocks and pictures are held by reference and must outlive it. run()
// moves the result out, so it can be called once per object.
class Layouter {
 public:
  Layouter(const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
           PangoContext* context, size_t from, size_t to, double top)
      : blocks_(blocks),
        pictures_(pictures),
        from_(from),
        to_(std::min(to, blocks.size())),
        y_(top) {
    out_.texts.resize(to_);
    out_.tables.resize(to_);
    for (size_t i = from_; i < to_; ++i) shape(context, i);
    // There is a page from the start, since at_top() and the placing methods use pages.back(); an
    // empty range therefore yields one empty page.
    out_.pages.emplace_back();
  }

  // Takes the shaped text of `previous` and shapes blocks `changed` anew.
  Layouter(Layout previous, const std::vector<size_t>& changed, const std::vector<Block>& blocks,
           const std::vector<Picture>& pictures, PangoContext* context, size_t from, size_t to,
           double top)
      : blocks_(blocks),
        pictures_(pictures),
        from_(from),
        to_(std::min(to, blocks.size())),
        y_(top) {
    // Only shaped texts and tables are carried over. Pages and marks start afresh, because a
    // change in one block's height can move everything after it.
    out_.texts = std::move(previous.texts);
    out_.tables = std::move(previous.tables);
    out_.texts.resize(to_);
    out_.tables.resize(to_);
    for (size_t i : changed) {
      if (i >= from_ && i < to_) shape(context, i);
    }
    out_.pages.emplace_back();
  }

  Layout run() {
    for (size_t i = from_; i < to_; ++i) {
      const Block& block = blocks_[i];
      double before = at_top() ? 0 : space_before(block);
      if (block.kind == BlockKind::Paragraph || block.kind == BlockKind::Code) {
        place_lines(i);
      } else if (block.kind == BlockKind::Table) {
        place_table(i, before);
      } else {
        // A heading takes along the first piece of what follows it.
        double need = before +
                      (block.kind == BlockKind::Image ? picture_and_caption(i) : whole_height(i)) +
                      (block.kind == BlockKind::Heading ? space_after(block) + follow(i + 1) : 0);
        // A piece too tall for an empty page is placed there anyway; moving it on would only leave
        // a blank page behind. A level 2 heading 20 points high before a paragraph whose first
        // line is 15 needs 16 + 20 + 6 + 15 = 57 points, so it moves when the cursor is below
        // 728.19.
        if (y_ + need > kTextBottom && !at_top()) {
          new_page();
          before = 0;
        }
        y_ += before;
        place(i, 0, text_lines(i));
        if (block.kind == BlockKind::Heading || block.kind == BlockKind::Image) {
          // Recorded before the cursor moves on, so the mark holds the block's top edge, below any
          // space before it.
          out_.marks.push_back({i, out_.pages.size() - 1, y_});
        }
        y_ += whole_height(i);
        if (block.kind == BlockKind::Image && !out_.texts[i].lines.empty()) {
          y_ += kCaptionGap + out_.texts[i].lines.back().bottom;
        }
      }
      y_ += space_after(block);
    }
    return std::move(out_);
  }

 private:
  void shape(PangoContext* context, size_t i) {
    const Block& block = blocks_[i];
    if (block.kind == BlockKind::Table) {
      out_.tables[i] = shape_table(context, block.table, width_of(i));
      return;
    }
    out_.texts[i] = shape_block(blocks_, pictures_, context, i);
    // Only the line boxes are kept; the page that shows the text shapes it again.
    out_.texts[i].layout.reset();
  }

  // Judged by whether the page holds a placement, not by `y_`, so a first page that starts lower
  // than the margin still counts as being at its top.
  bool at_top() const { return out_.pages.back().empty(); }

  void new_page() {
    out_.pages.emplace_back();
    y_ = kMargin;
  }

  double left_of(size_t i) const { return kMargin + kIndentStep * blocks_[i].indent; }
  double width_of(size_t i) const { return width_of_block(blocks_[i]); }
  size_t text_lines(size_t i) const { return out_.texts[i].lines.size(); }

  // The drawn size of a picture block in points.
  std::pair<double, double> picture_size(size_t i) const {
    const Block& block = blocks_[i];
    const PngSize& png = pictures_[i].size;
    double available = width_of(i);
    double w = 0, h = 0;
    if (block.kind == BlockKind::Logo) {
      // An unreadable logo is sized as 200 by 100 CSS pixels unless its tag says otherwise. A side
      // the tag leaves out follows from the other by the aspect ratio: a 600 by 200 picture with
      // width 300 gets height 100, which is 225 by 75 points.
      bool known = pictures_[i].present && png.width > 0;
      double natural_w = known ? png.width : 200, natural_h = known ? png.height : 100;
      w = block.width > 0 ? block.width
                          : (block.height > 0 ? block.height * natural_w / natural_h : natural_w);
      h = block.height > 0 ? block.height : w * natural_h / natural_w;
      w *= kCssPixel;
      h *= kCssPixel;
      if (w > available) {
        // The height is scaled before `w` is overwritten, because the factor needs the old width.
        // The limit on height below does the same the other way round: a 1000 by 2000 image at
        // 481.876 points wide would be 963.752 high and becomes 364.245 by 728.49.
        h *= available / w;
        w = available;
      }
    } else {
      w = available;
      h = w * png.height / png.width;
    }
    if (h > kTextHeight) {
      w *= kTextHeight / h;
      h = kTextHeight;
    }
    return {w, h};
  }

  double whole_height(size_t i) const {
    switch (blocks_[i].kind) {
      case BlockKind::Image:
      case BlockKind::Logo:
        return picture_size(i).second;
      case BlockKind::Rule:
        return kRuleHeight;
      case BlockKind::Table: {
        double sum = 0;
        for (double h : out_.tables[i].row_height) sum += h;
        return sum;
      }
      default:
        return out_.texts[i].lines.empty() ? 0 : out_.texts[i].lines.back().bottom;
    }
  }

  // A picture and its caption, which share a page.
  double picture_and_caption(size_t i) const {
    const std::vector<LineBox>& caption = out_.texts[i].lines;
    return whole_height(i) + (caption.empty() ? 0 : kCaptionGap + caption.back().bottom);
  }

  // The height that must share the page with a heading just before block i.
  double follow(size_t i) const {
    if (i >= to_) return 0;
    const Block& block = blocks_[i];
    if (block.kind == BlockKind::Heading) {
      return space_before(block) + whole_height(i) + space_after(block) + follow(i + 1);
    }
    if (block.kind == BlockKind::Paragraph || block.kind == BlockKind::Code) {
      return out_.texts[i].lines.empty() ? 0 : out_.texts[i].lines.front().bottom;
    }
    if (block.kind == BlockKind::Table) return table_start(i);
    return blocks_[i].kind == BlockKind::Image ? picture_and_caption(i) : whole_height(i);
  }

  void place(size_t i, size_t first_line, size_t line_count) {
    Placement p;
    p.block = i;
    p.x = left_of(i);
    p.y = y_;
    p.first_line = first_line;
    p.line_count = line_count;
    if (blocks_[i].kind == BlockKind::Image || blocks_[i].kind == BlockKind::Logo) {
      std::tie(p.width, p.height) = picture_size(i);
    } else {
      p.width = width_of(i);
      p.height = whole_height(i);
    }
    out_.pages.back().push_back(p);
  }

  // Places a paragraph or code block line by line, starting a page where one is full.
  void place_lines(size_t i) {
    const std::vector<LineBox>& lines = out_.texts[i].lines;
    size_t first = 0;
    double origin = y_;  // where the block's top would be on this page
    for (size_t k = 0; k < lines.size(); ++k) {
      // The second condition lets a line that is first on an empty page stay, however tall. If the
      // block's first line does not fit below other content, the block moves on without leaving an
      // empty piece.
      if (origin + lines[k].bottom > kTextBottom && (k > first || !at_top())) {
        if (k > first) place_piece(i, first, k, origin);
        new_page();
        origin = kMargin - lines[k].top;
        first = k;
      }
    }
    place_piece(i, first, lines.size(), origin);
    y_ = origin + lines.back().bottom;
  }

  // The header rows' height, and what must stand on a page with them: the
  // header and the first row after it.
  double header_height(size_t i) const {
    double sum = 0;
    const TableShape& shape = out_.tables[i];
    for (size_t r = 0; r < blocks_[i].table.header_rows && r < shape.row_height.size(); ++r) {
      sum += shape.row_height[r];
    }
    return sum;
  }
  double table_start(size_t i) const {
    const TableShape& shape = out_.tables[i];
    const size_t header = blocks_[i].table.header_rows;
    return header_height(i) + (header < shape.row_height.size() ? shape.row_height[header] : 0);
  }

  void place_row(size_t i, size_t row) {
    const TableShape& shape = out_.tables[i];
    Placement p;
    p.block = i;
    p.x = left_of(i);
    p.y = y_;
    p.width = shape.column_x.empty() ? 0 : shape.column_x.back() + shape.column_width.back();
    p.height = shape.row_height[row];
    p.first_line = row;
    p.line_count = 1;
    out_.pages.back().push_back(p);
    y_ += p.height;
  }

  // Places a table row by row: a row that does not fit goes to a new page,
  // after the header rows again.
  void place_table(size_t i, double before) {
    const TableShape& shape = out_.tables[i];
    if (shape.row_height.empty()) return;
    if (y_ + before + table_start(i) > kTextBottom && !at_top()) {
      new_page();
      before = 0;
    }
    y_ += before;
    const size_t header = std::min(blocks_[i].table.header_rows, shape.row_height.size());
    for (size_t r = 0; r < header; ++r) place_row(i, r);
    bool row_on_page = false;  // a body row stands on this page below the header
    for (size_t r = header; r < shape.row_height.size(); ++r) {
      // The first body row follows the header without a test, as place_table has already made room
      // for both where a page can hold them. After a page break the row is likewise placed at once
      // below the repeated header, so an oversized row cannot cause endless breaks.
      if (y_ + shape.row_height[r] > kTextBottom && row_on_page) {
        new_page();
        for (size_t h = 0; h < header; ++h) place_row(i, h);
      }
      place_row(i, r);
      row_on_page = true;
    }
  }

  // `end` is exclusive and must be greater than `first`, since the last line's box is read for the
  // height.
  void place_piece(size_t i, size_t first, size_t end, double origin) {
    const std::vector<LineBox>& lines = out_.texts[i].lines;
    Placement p;
    p.block = i;
    p.x = left_of(i);
    p.y = origin + lines[first].top;
    p.width = width_of(i);
    p.height = lines[end - 1].bottom - lines[first].top;
    p.first_line = first;
    p.line_count = end - first;
    out_.pages.back().push_back(p);
  }

  const std::vector<Block>& blocks_;
  const std::vector<Picture>& pictures_;
  size_t from_;
  size_t to_;
  Layout out_;
  double y_;
};

}  // namespace

Layout lay_out(const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               PangoContext* context, size_t from, size_t to, double top) {
  return Layouter(blocks, pictures, context, from, to, top).run();
}

Layout lay_out_again(Layout previous, const std::vector<size_t>& changed,
                     const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
                     PangoContext* context, size_t from, size_t to, double top) {
  return Layouter(std::move(previous), changed, blocks, pictures, context, from, to, top).run();
}

void shape_page(Layout& layout, const std::vector<Block>& blocks,
                const std::vector<Picture>& pictures, PangoContext* context, size_t page) {
  for (const Placement& p : layout.pages[page]) {
    TextBlock& text = layout.texts[p.block];
    // A block already shaped is skipped, as are those without lines of their own, such as rules,
    // logos and tables, whose cells live in their TableShape. The stored line boxes stay as they
    // are, so the line ranges in placements still apply.
    if (text.layout || text.lines.empty()) continue;
    text.layout = shape_block(blocks, pictures, context, p.block).layout;
  }
}

void release_page(Layout& layout, size_t page) {
  // A text that continues on the next page is released too, and shape_page shapes it again in full
  // there.
  for (const Placement& p : layout.pages[page]) layout.texts[p.block].layout.reset();
}

Placement picture_box(const Picture& picture, const Placement& p) {
  if (!picture.keeps_shape || picture.size.width == 0 || picture.size.height == 0) return p;
  // The smaller factor makes both sides fit. A 400 by 100 picture in a 200 by 100 box gets 0.5, is
  // drawn 200 by 50 and sits 25 points below the box's top.
  const double scale = std::min(p.width / picture.size.width, p.height / picture.size.height);
  Placement box = p;
  box.width = picture.size.width * scale;
  box.height = picture.size.height * scale;
  box.x = p.x + (p.width - box.width) / 2;
  box.y = p.y + (p.height - box.height) / 2;
  return box;
}

}  // namespace kelmotra::pdf
