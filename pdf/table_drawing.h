#pragma once

#include <cairo.h>

#include "pdf/document.h"
#include "pdf/page_layout.h"

namespace kelmotra::pdf {

// Draws the row of `table` that `p` places (its `first_line`), as `shape` gives
// it: a header row on a light ground between dark rules, a body row above a
// hairline, the table's last row above a dark rule.
void draw_table_row(cairo_t* cr, const Table& table, const TableShape& shape, const Placement& p);

}  // namespace kelmotra::pdf
