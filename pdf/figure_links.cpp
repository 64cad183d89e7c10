/*
 * Turns text links to figures into page references and clickable boxes. The constructor picks the
 * images that can be led to, rewrites the runs linking to them and records where each page text
 * sits; set_pages fills those texts once places are known, and boxes turns linked runs into
 * rectangles on a laid-out page. The object keeps block, cell and run indexes, so later calls need
 * the same blocks with their runs in the order the constructor left. Since boxes counts bytes of
 * the current run texts, the layout must be shaped after the last change by set_pages.
 */
#include "pdf/figure_links.h"

#include <glib.h>
#include <pango/pango.h>

#include <algorithm>

namespace kelmotra::pdf {
namespace {

constexpr unsigned kLinkColour = 0x1A5FB4;  // blue, 6.3:1 on white

std::string page_text(size_t page) { return "，第 " + std::to_string(page) + " 页"; }

// The runs of a block or of one of its table's cells.
std::vector<TextRun>* runs_of(Block& block, const std::optional<std::pair<size_t, size_t>>& cell) {
  if (!cell) return &block.runs;
  return &block.table.rows[cell->first][cell->second];
}

// Adds the boxes of bytes [start, end) of `text`, placed as `p` says, to `out`.
void stretch_boxes(const TextBlock& text, size_t start, size_t end, const Placement& p, size_t page,
                   const FigureLinks::Place& target, std::vector<PageLink>& out) {
  PangoLayout* layout = text.layout.get();
  const char* chars = pango_layout_get_text(layout);
  // A placement may start in the middle of a text, so heights count from its first line, whose top
  // lands on p.y.
  const double top = text.lines[p.first_line].top;
  for (size_t k = p.first_line; k < p.first_line + p.line_count && k < text.lines.size(); ++k) {
    PangoLayoutLine* line = pango_layout_get_line_readonly(layout, static_cast<int>(k));
    if (line == nullptr) break;
    const auto line_start = static_cast<size_t>(line->start_index);
    const size_t line_end = line_start + static_cast<size_t>(line->length);
    // Clips the stretch to this line, in bytes: for a link over 10 to 30, a line holding 0 to 20
    // gives 10 to 20, and the next line takes the rest.
    const size_t from = std::max(start, line_start), to = std::min(end, line_end);
    if (from >= to) continue;
    // The far edge is the trailing side of the last character, so its first byte is needed, not
    // the end offset.
    const char* last = g_utf8_prev_char(chars + to);
    int x_from = 0, x_to = 0;
    pango_layout_line_index_to_x(line, static_cast<int>(from), 0, &x_from);
    pango_layout_line_index_to_x(line, static_cast<int>(last - chars), 1, &x_to);
    // In right-to-left text the first character lies right of the last; the swap keeps the width
    // positive.
    if (x_to < x_from) std::swap(x_from, x_to);
    const LineBox& box = text.lines[k];
    out.push_back({page, p.x + box.x + static_cast<double>(x_from) / PANGO_SCALE,
                   p.y + box.top - top, static_cast<double>(x_to - x_from) / PANGO_SCALE,
                   box.bottom - box.top, target.first, target.second});
  }
}

}  // namespace

FigureLinks::FigureLinks(std::vector<Block>& blocks, const std::vector<Picture>& pictures) {
  for (size_t i = 0; i < blocks.size() && i < pictures.size(); ++i) {
    if (blocks[i].kind != BlockKind::Image || !pictures[i].present) continue;
    // An image shown twice counts once, so links lead to its first present showing.
    const bool known = std::any_of(figures_.begin(), figures_.end(), [&](size_t figure) {
      return blocks[figure].path == blocks[i].path;
    });
    if (!known) figures_.push_back(i);
  }
  auto figure_of = [&](const std::string& path) -> std::optional<size_t> {
    for (const size_t figure : figures_) {
      if (blocks[figure].path == path) return figure;
    }
    return std::nullopt;
  };
  // Marks the runs of one text: a figure link's runs coloured and followed by its
  // page, any other link's destination dropped.
  auto mark = [&](size_t block, std::optional<std::pair<size_t, size_t>> cell) {
    std::vector<TextRun>& runs = *runs_of(blocks[block], cell);
    for (size_t r = 0; r < runs.size(); ++r) {
      if (runs[r].link.empty()) continue;
      const std::optional<size_t> figure = figure_of(runs[r].link);
      if (!figure) {
        runs[r].link.clear();
        continue;
      }
      // A run that already has a colour keeps it.
      if (!runs[r].coloured) {
        runs[r].coloured = true;
        runs[r].rgb = kLinkColour;
      }
      // A link can span several runs, say a plain and a bold one; only the last of them gets the
      // page text.
      if (r + 1 < runs.size() && runs[r + 1].link == runs[r].link) continue;
      // The copy keeps the face, colour and link, so the page text becomes part of the clickable
      // stretch.
      TextRun page = runs[r];
      page.text = page_text(0);
      runs.insert(runs.begin() + static_cast<std::ptrdiff_t>(r) + 1, page);
      // Later insertions in this text go behind this run, so the recorded index stays right.
      links_.push_back({block, cell, r + 1, *figure});
      // Steps over the new run: it carries the same link and would be given a page text itself,
      // without end.
      ++r;
    }
  };
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (blocks[i].kind == BlockKind::Table) {
      for (size_t row = 0; row < blocks[i].table.rows.size(); ++row) {
        for (size_t column = 0; column < blocks[i].table.rows[row].size(); ++column) {
          mark(i, std::make_pair(row, column));
        }
      }
    } else if (blocks[i].kind == BlockKind::Heading || blocks[i].kind == BlockKind::Paragraph) {
      mark(i, std::nullopt);
    }
  }
}

std::vector<size_t> FigureLinks::blocks() const {
  std::vector<size_t> out;
  for (const Link& link : links_) {
    // Links were recorded in block order, so comparing with the last entry removes duplicates and
    // the result is ascending, as the binary search in boxes needs.
    if (out.empty() || out.back() != link.block) out.push_back(link.block);
  }
  return out;
}

bool FigureLinks::set_pages(std::vector<Block>& blocks, const PlaceOf& place_of) const {
  bool changed = false;
  for (const Link& link : links_) {
    const std::optional<Place> place = place_of(link.figure);
    // Places count pages from 0: page 22 is written as 23, and a figure without a place as 0.
    const std::string text = page_text(place ? place->first + 1 : 0);
    std::string& held = (*runs_of(blocks[link.block], link.cell))[link.suffix].text;
    if (held != text) {
      held = text;
      changed = true;
    }
  }
  return changed;
}

std::vector<PageLink> FigureLinks::boxes(const Layout& layout, size_t page,
                                         const std::vector<Block>& blocks, size_t first_page,
                                         const PlaceOf& place_of) const {
  std::vector<PageLink> out;
  const std::vector<size_t> linked = this->blocks();
  // Adds the boxes of every linked stretch of `runs`, shaped as `text`.
  auto add = [&](const std::vector<TextRun>& runs, const TextBlock& text, const Placement& p,
                 size_t on_page) {
    // Byte offset of the current run in the shaped text, which must be these runs joined in order.
    size_t at = 0;
    for (size_t r = 0; r < runs.size(); ++r) {
      const size_t start = at;
      at += runs[r].text.size();
      if (runs[r].link.empty()) continue;
      while (r + 1 < runs.size() && runs[r + 1].link == runs[r].link) at += runs[++r].text.size();
      for (const size_t figure : figures_) {
        if (blocks[figure].path != runs[r].link) continue;
        if (const std::optional<Place> target = place_of(figure)) {
          stretch_boxes(text, start, at, p, on_page, *target, out);
        }
        break;
      }
    }
  };
  if (page >= layout.pages.size()) return out;
  for (const Placement& p : layout.pages[page]) {
    if (!std::binary_search(linked.begin(), linked.end(), p.block)) continue;
    const Block& block = blocks[p.block];
    if (block.kind != BlockKind::Table) {
      add(block.runs, layout.texts[p.block], p, first_page + page);
      continue;
    }
    const TableShape& shape = layout.tables[p.block];
    // For a table, a placement is one row and first_line is the row's number.
    const size_t row = p.first_line;
    if (row >= shape.cells.size()) continue;
    for (size_t column = 0; column < shape.cells[row].size(); ++column) {
      const TextBlock& text = shape.cells[row][column];
      Placement cell;
      cell.x = p.x + shape.column_x[column] + kCellPadX;
      cell.y = p.y + kCellPadY;
      cell.line_count = text.lines.size();
      add(block.table.rows[row][column], text, cell, first_page + page);
    }
  }
  return out;
}

}  // namespace kelmotra::pdf
