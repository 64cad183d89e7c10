/*
 * Lays out the table of contents as pages of equally high lines and computes the link boxes that
 * lie over them. Drawing and links take the same slice of the entries and share baseline_of, so
 * they match as long as both get the same entries and index. The page count rests on
 * lines_per_page too, so changing a spacing constant moves all three together.
 */
#include "pdf/contents_page.h"

#include <pango/pangocairo.h>

#include <algorithm>

#include "pdf/handles.h"
#include "pdf/page_layout.h"
#include "pdf/text_block.h"

namespace kelmotra::pdf {
namespace {

constexpr double kTitleSpace = 48;  // from the top margin to the first line
constexpr double kLineHeight = 22;
constexpr double kEntrySize = 11;

// Rounds down, so a line that fits only in part is not counted. The result is used as a divisor
// and must not be 0.
size_t lines_per_page() {
  return static_cast<size_t>((kTextBottom - kMargin - kTitleSpace) / kLineHeight);
}

double width_of(const TextBlock& text) {
  PangoRectangle logical{};
  pango_layout_get_extents(text.layout.get(), nullptr, &logical);
  return static_cast<double>(logical.width) / PANGO_SCALE;
}

void show(cairo_t* cr, const TextBlock& text, double x, double baseline) {
  cairo_move_to(cr, x, baseline);
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(text.layout.get(), 0));
}

// The baseline of the line `row` lines below the first of its page.
double baseline_of(size_t row) {
  return kMargin + kTitleSpace + kLineHeight * static_cast<double>(row) + kEntrySize;
}

void draw_entry(cairo_t* cr, PangoContext* context, const ContentsEntry& entry, double baseline) {
  const TextBlock title = shape_line(context, entry.title, kEntrySize);
  // Pages are stored from 0 and printed from 1.
  const TextBlock number = shape_line(context, std::to_string(entry.page + 1), kEntrySize);
  const TextBlock dot = shape_line(context, ".", kEntrySize);
  const double title_end = kMargin + width_of(title) + 6;
  const double number_start = kPageWidth - kMargin - width_of(number);
  show(cr, title, kMargin, baseline);
  show(cr, number, number_start, baseline);
  // The lower bound of 1 keeps the step above 0 for the division below.
  const double step = std::max(width_of(dot), 1.0) * 1.8;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.45, 0.45, 0.45);
  const double room = number_start - 6 - title_end;
  const int dots = room > step ? static_cast<int>(room / step) : 0;
  // Dots run leftwards from the number: with room 100 and step 9 there are 11, the last one 99 to
  // the left.
  for (int k = 1; k <= dots; ++k) show(cr, dot, number_start - 6 - step * k, baseline);
  cairo_restore(cr);
}

}  // namespace

size_t contents_page_count(size_t count) {
  // Rounds up: at 30 lines a page, 31 entries give 60 / 30 = 2 pages, and 0 entries give 29 / 30 =
  // 0.
  return (count + lines_per_page() - 1) / lines_per_page();
}

void draw_contents_page(cairo_t* cr, const std::vector<ContentsEntry>& entries, size_t index) {
  PangoContextHandle context(pango_cairo_create_context(cr));
  cairo_set_source_rgb(cr, 0, 0, 0);
  // Later pages leave the heading's space empty, which keeps the line count equal on each page.
  if (index == 0) {
    Block heading;
    heading.kind = BlockKind::Heading;
    heading.level = 1;
    heading.runs = {{"目录", false}};
    const TextBlock title = shape_text(context.get(), heading, kTextWidth);
    show(cr, title, kMargin, kMargin + title.lines.front().baseline);
  }
  const size_t first = index * lines_per_page();
  const size_t end = std::min(entries.size(), first + lines_per_page());
  // For an index past the last page, end is not above first and nothing is drawn.
  for (size_t i = first; i < end; ++i) {
    draw_entry(cr, context.get(), entries[i], baseline_of(i - first));
  }
}

std::vector<PageLink> contents_links(const std::vector<ContentsEntry>& entries, size_t index,
                                     size_t page) {
  std::vector<PageLink> links;
  const size_t first = index * lines_per_page();
  const size_t end = std::min(entries.size(), first + lines_per_page());
  for (size_t i = first; i < end; ++i) {
    // The box starts 11 + 5.5 = 16.5 above the baseline and is 22 high, so neighbouring boxes
    // touch without overlapping.
    const double top = baseline_of(i - first) - kEntrySize - (kLineHeight - kEntrySize) / 2;
    links.push_back({page, kMargin, top, kTextWidth, kLineHeight, entries[i].page, entries[i].y});
  }
  return links;
}

}  // namespace kelmotra::pdf
