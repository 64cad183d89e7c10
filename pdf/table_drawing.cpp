/*
 * Paints one shaped table row per call: a header's ground first, then the cells' text, then the
 * rules, since each step covers what is already there. Colours and line widths are set between
 * cairo_save and cairo_restore, so they do not carry over into what is drawn next.
 */
#include "pdf/table_drawing.h"

#include "pdf/page_drawing.h"

namespace kelmotra::pdf {
namespace {

void rule(cairo_t* cr, const Placement& p, double y, double grey, double width) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, grey, grey, grey);
  cairo_set_line_width(cr, width);
  // cairo_save does not cover the current path, so points left by earlier drawing are dropped
  // here.
  cairo_new_path(cr);
  cairo_move_to(cr, p.x, y);
  cairo_line_to(cr, p.x + p.width, y);
  cairo_stroke(cr);
  cairo_restore(cr);
}

}  // namespace

void draw_table_row(cairo_t* cr, const Table& table, const TableShape& shape, const Placement& p) {
  const size_t row = p.first_line;
  if (row >= shape.cells.size()) return;
  const bool header = row < table.header_rows;
  if (header) {
    cairo_save(cr);
    cairo_set_source_rgb(cr, 0.94, 0.94, 0.94);
    cairo_new_path(cr);
    cairo_rectangle(cr, p.x, p.y, p.width, p.height);
    cairo_fill(cr);
    cairo_restore(cr);
  }
  for (size_t c = 0; c < shape.cells[row].size(); ++c) {
    const TextBlock& text = shape.cells[row][c];
    Placement cell;
    cell.x = p.x + shape.column_x[c] + kCellPadX;
    cell.y = p.y + kCellPadY;
    cell.first_line = 0;
    cell.line_count = text.lines.size();
    draw_lines(cr, text, cell);
  }
  // Rows after the first draw no upper edge, so neighbours never stroke a shared edge twice.
  if (row == 0) rule(cr, p, p.y, 0.2, 0.9);
  if (header && row + 1 == table.header_rows) {
    rule(cr, p, p.y + p.height, 0.2, 0.6);
  } else if (!header) {
    const bool last = row + 1 == shape.cells.size();
    rule(cr, p, p.y + p.height, last ? 0.2 : 0.75, last ? 0.9 : 0.4);
  }
}

}  // namespace kelmotra::pdf
