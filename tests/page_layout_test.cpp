#include "pdf/page_layout.h"

#include <cairo-pdf.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>

#include <cmath>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "pdf/handles.h"

namespace kelmotra::pdf {
namespace {

// The height of the printed area; a synthetic image of this height fills a page.
constexpr double kAreaHeight = kTextBottom - kMargin;
constexpr double kEpsilon = 1e-6;

// One synthetic block with the picture lay_out reads for it (images and logos only).
struct Item {
  Block block;
  Picture picture;
};

std::string numbered_lines(int count) {
  std::string text;
  for (int i = 1; i <= count; ++i) text += (i > 1 ? "\n第" : "第") + std::to_string(i) + "行";
  return text;
}

Item text(BlockKind kind, int lines) {
  Item item;
  item.block.kind = kind;
  item.block.runs = {{numbered_lines(lines), false}};
  return item;
}

Item paragraph(int lines) { return text(BlockKind::Paragraph, lines); }
Item code(int lines) { return text(BlockKind::Code, lines); }

Item heading(int level) {
  Item item;
  item.block.kind = BlockKind::Heading;
  item.block.level = level;
  item.block.runs = {{"第" + std::to_string(level) + "级标题", false}};
  return item;
}

Item rule() {
  Item item;
  item.block.kind = BlockKind::Rule;
  return item;
}

// An image whose PNG header gives `png_width` x `png_height` pixels.
Item picture(std::uint32_t png_width, std::uint32_t png_height, int indent = 0) {
  Item item;
  item.block.kind = BlockKind::Image;
  item.block.indent = indent;
  item.block.path = "images/chart.png";
  item.picture.size = {png_width, png_height};
  item.picture.present = true;
  return item;
}

// A full-width image drawn `height` points tall (to 1/200 pt).
Item image(double height) {
  constexpr std::uint32_t kWide = 100000;
  return picture(kWide, static_cast<std::uint32_t>(std::lround(height / kTextWidth * kWide)));
}

// The logo's tag asks for `width` x `height` CSS pixels (0: not given); its PNG
// is `png_width` x `png_height`, or unreadable when `present` is false.
Item logo(double width, double height, std::uint32_t png_width, std::uint32_t png_height,
          bool present = true) {
  Item item;
  item.block.kind = BlockKind::Logo;
  item.block.path = "logo.png";
  item.block.width = width;
  item.block.height = height;
  item.picture.size = {png_width, png_height};
  item.picture.present = present;
  return item;
}

bool is_text(const Block& block) {
  return block.kind == BlockKind::Heading || block.kind == BlockKind::Paragraph ||
         block.kind == BlockKind::Code;
}

// The page (0-based) of each block's first piece; the page count for a lost block.
std::vector<size_t> first_pages(size_t block_count, const Layout& layout) {
  std::vector<size_t> first(block_count, layout.pages.size());
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    for (const Placement& p : layout.pages[page]) {
      if (p.block < block_count && first[p.block] == layout.pages.size()) first[p.block] = page;
    }
  }
  return first;
}

// The pages each block landed on, counted from 1 as the footer does: "2" for a
// block on one page, "1-2" for text continued on the next, "?" for a lost block.
std::string pages_of(size_t block_count, const Layout& layout) {
  std::vector<size_t> first(block_count, 0), last(block_count, 0);
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    for (const Placement& p : layout.pages[page]) {
      if (p.block >= block_count) continue;
      if (first[p.block] == 0) first[p.block] = page + 1;
      last[p.block] = page + 1;
    }
  }
  std::ostringstream out;
  for (size_t i = 0; i < block_count; ++i) {
    if (i > 0) out << ' ';
    if (first[i] == 0) {
      out << '?';
    } else {
      out << first[i];
      if (last[i] != first[i]) out << '-' << last[i];
    }
  }
  return out.str();
}

// What makes any layout unsound, whatever the blocks: each block placed once and
// in reading order (text lines each once), nothing outside the printed area or
// over another piece, every page begun at the top margin, no blank page but for
// an empty document, and a mark at each heading's and image's placement.
std::string faults(const std::vector<Item>& items, const Layout& layout) {
  std::ostringstream out;
  if (layout.pages.empty()) return "no page at all";
  if (layout.texts.size() != items.size()) {
    out << "texts for " << layout.texts.size() << " blocks; ";
  }

  size_t block = 0, line = 0;
  std::vector<const Placement*> placed(items.size(), nullptr);
  std::vector<size_t> page_of(items.size(), 0);
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    const std::vector<Placement>& pieces = layout.pages[page];
    if (pieces.empty() && !items.empty()) out << "page " << page + 1 << " blank; ";
    if (!pieces.empty() && std::abs(pieces.front().y - kMargin) > kEpsilon) {
      out << "page " << page + 1 << " begins at y " << pieces.front().y << "; ";
    }
    for (size_t k = 0; k < pieces.size(); ++k) {
      const Placement& p = pieces[k];
      if (p.block != block) {
        out << "page " << page + 1 << " has block " << p.block << " where block " << block
            << " comes; ";
        return out.str();
      }
      if (p.y < kMargin - kEpsilon || p.y + p.height > kTextBottom + kEpsilon) {
        out << "block " << p.block << " at y " << p.y << ".." << p.y + p.height
            << " outside the printed area; ";
      }
      if (p.x < kMargin - kEpsilon || p.x + p.width > kMargin + kTextWidth + kEpsilon) {
        out << "block " << p.block << " at x " << p.x << ".." << p.x + p.width
            << " outside the printed area; ";
      }
      if (k > 0 && p.y < pieces[k - 1].y + pieces[k - 1].height - kEpsilon) {
        out << "block " << p.block << " overlaps the piece above it on page " << page + 1 << "; ";
      }
      if (!placed[block]) {
        placed[block] = &p;
        page_of[block] = page;
      }
      if (is_text(items[block].block)) {
        const size_t lines = block < layout.texts.size() ? layout.texts[block].lines.size() : 0;
        if (p.first_line != line || p.line_count == 0 || line + p.line_count > lines) {
          out << "block " << block << " lines " << p.first_line << "+" << p.line_count
              << " where line " << line << " of " << lines << " comes; ";
          return out.str();
        }
        line += p.line_count;
        if (line < lines) continue;
      }
      ++block;
      line = 0;
    }
  }
  if (block != items.size()) out << "block " << block << " never placed; ";

  std::vector<size_t> marked;
  for (size_t i = 0; i < items.size(); ++i) {
    const BlockKind kind = items[i].block.kind;
    if (kind == BlockKind::Heading || kind == BlockKind::Image) marked.push_back(i);
  }
  if (layout.marks.size() != marked.size()) {
    out << layout.marks.size() << " marks for " << marked.size() << " headings and images; ";
  } else {
    for (size_t m = 0; m < marked.size(); ++m) {
      const Mark& mark = layout.marks[m];
      const Placement* p = marked[m] < placed.size() ? placed[marked[m]] : nullptr;
      if (mark.block != marked[m] || !p || mark.page != page_of[marked[m]] ||
          std::abs(mark.y - p->y) > kEpsilon) {
        out << "mark " << m << " (block " << mark.block << ", page " << mark.page + 1 << ", y "
            << mark.y << ") is not where block " << marked[m] << " is; ";
      }
    }
  }
  return out.str();
}

class PageLayoutTest : public ::testing::Test {
 protected:
  Layout lay_out_items(const std::vector<Item>& items) {
    std::vector<Block> blocks;
    std::vector<Picture> pictures;
    for (const Item& item : items) {
      blocks.push_back(item.block);
      pictures.push_back(item.picture);
    }
    return lay_out(blocks, pictures, context_.get());
  }

  // Text measured as in the report: on a PDF surface (it writes nowhere).
  CairoSurface surface_{
      cairo_pdf_surface_create_for_stream(nullptr, nullptr, kPageWidth, kPageHeight)};
  CairoContext cr_{cairo_create(surface_.get())};
  PangoContextHandle context_{pango_cairo_create_context(cr_.get())};
};

// Where each block lands. The images before the block under test fill the first
// page to a height that leaves a known room (the printed area is about 728 pt; a
// level-2 heading takes about 34 pt with the space above it, a text line 15 pt,
// a rule 14 pt), with several points to spare either way.
TEST_F(PageLayoutTest, PageBreaks) {
  struct Row {
    std::string name;
    std::vector<Item> items;
    std::string pages;  // per block, see pages_of
    size_t page_count;
  };
  const std::vector<Row> rows = {
      {"an empty document is one blank page", {}, "", 1},
      {"blocks that fit share the first page",
       {heading(1), paragraph(3), image(200), rule(), code(2), logo(200, 0, 400, 200)},
       "1 1 1 1 1 1",
       1},
      {"an image taller than the room left moves whole to the next page",
       {image(400), image(400)},
       "1 2",
       2},
      {"an image that fits the room left stays", {image(400), image(300)}, "1 1", 1},
      {"an image taller than a page starts a page of its own, the next block the page after",
       {paragraph(1), image(1000), paragraph(1)},
       "1 2 3",
       3},
      {"an image taller than a page that begins the document stays on the first page",
       {image(1000), paragraph(1)},
       "1 2",
       2},
      {"a logo taller than the room left moves whole",
       {image(650), logo(400, 200, 400, 200)},
       "1 2",
       2},
      {"a paragraph continues on the next page where the first is full",
       {image(700), paragraph(5)},
       "1 1-2",
       2},
      {"a code block continues on the next page where the first is full",
       {image(700), code(4)},
       "1 1-2",
       2},
      {"a paragraph whose first line does not fit starts the next page",
       {image(712), paragraph(2)},
       "1 2",
       2},
      {"a paragraph longer than two pages runs over three", {paragraph(100)}, "1-3", 3},
      {"a rule that fits the room left stays", {image(700), rule()}, "1 1", 1},
      {"a rule taller than the room left moves", {image(710), rule()}, "1 2", 2},
      {"a heading at the foot moves with the image after it",
       {image(650), heading(2), image(100)},
       "1 2 2",
       2},
      {"a heading at the foot moves with the first line of the paragraph after it",
       {image(680), heading(2), paragraph(3)},
       "1 2 2",
       2},
      {"a heading stays when lines of its paragraph fit after it, the rest continues",
       {image(640), heading(2), paragraph(10)},
       "1 1 1-2",
       2},
      {"a heading at the foot moves with the rule after it",
       {image(680), heading(2), rule()},
       "1 2 2",
       2},
      {"headings in a row move together with the image after them",
       {image(560), heading(1), heading(2), heading(3), image(100)},
       "1 2 2 2 2",
       2},
      {"a heading that ends the document stays where it fits", {image(680), heading(2)}, "1 1", 1},
      {"a heading that does not fit even alone moves", {image(700), heading(2)}, "1 2", 2},
      {"a heading that begins the document stays though the image after it takes a page",
       {heading(2), image(1000)},
       "1 2",
       2},
      // At the top of page 2 the heading drops the space above it, which leaves
      // its 700 pt image just room enough below it.
      {"a heading that begins a page drops the space above it",
       {image(400), heading(2), image(700)},
       "1 2 2",
       2},
  };
  for (const Row& row : rows) {
    const Layout layout = lay_out_items(row.items);
    EXPECT_EQ(pages_of(row.items.size(), layout), row.pages) << row.name;
    EXPECT_EQ(layout.pages.size(), row.page_count) << row.name;
    EXPECT_EQ(faults(row.items, layout), "") << row.name;
  }
}

// The drawn size of a picture: an image across the text width (less its list
// indent), a logo at its tag's CSS size (0.75 pt per pixel) or the PNG's own,
// each with its aspect kept, narrowed to the text width and shortened to the page.
TEST_F(PageLayoutTest, PictureSizes) {
  struct Row {
    std::string name;
    Item item;
    double width, height;  // points
  };
  const std::vector<Row> rows = {
      {"image across the text width", picture(1000, 500), kTextWidth, kTextWidth / 2},
      {"image in a list item, narrowed by its indent", picture(1000, 500, 2), kTextWidth - 36,
       (kTextWidth - 36) / 2},
      {"image taller than the page, shortened with its aspect kept", picture(100, 10000),
       kAreaHeight / 100, kAreaHeight},
      {"logo at the PNG's own size", logo(0, 0, 400, 200), 300, 150},
      {"logo with the tag's width, height from the aspect", logo(200, 0, 400, 200), 150, 75},
      {"logo with the tag's height, width from the aspect", logo(0, 100, 400, 200), 150, 75},
      {"logo with both sizes given", logo(100, 100, 400, 200), 75, 75},
      {"logo wider than the text, narrowed with its aspect kept", logo(1000, 0, 400, 200),
       kTextWidth, kTextWidth / 2},
      {"logo that cannot be read keeps a 200 x 100 pixel box", logo(0, 0, 0, 0, false), 150, 75},
  };
  for (const Row& row : rows) {
    const Layout layout = lay_out_items({row.item});
    ASSERT_EQ(layout.pages.size(), 1u) << row.name;
    ASSERT_EQ(layout.pages[0].size(), 1u) << row.name;
    const Placement& p = layout.pages[0][0];
    EXPECT_NEAR(p.width, row.width, 0.01) << row.name;
    EXPECT_NEAR(p.height, row.height, 0.01) << row.name;
    EXPECT_NEAR(p.x, kMargin + 18 * row.item.block.indent, 0.01) << row.name;
  }
}

// Wherever the page ends, a heading shares its page with what follows it: the
// filler above it grows in half points across the break, and the heading never
// stays behind alone at the foot (nor comes back once it has moved).
TEST_F(PageLayoutTest, HeadingStaysWithWhatFollowsWhereverThePageEnds) {
  struct Row {
    std::string name;
    std::vector<Item> after;  // what follows the heading
  };
  const std::vector<Row> rows = {
      {"an image", {image(100)}},
      {"a paragraph", {paragraph(3)}},
      {"a code block", {code(3)}},
      {"a rule", {rule()}},
      {"a logo", {logo(200, 0, 400, 200)}},
      {"another heading and an image", {heading(3), image(100)}},
  };
  for (const Row& row : rows) {
    std::string first_fault;
    bool moved = false;
    for (double filler = kAreaHeight - 220; filler <= kAreaHeight && first_fault.empty();
         filler += 0.5) {
      std::vector<Item> items = {image(filler), heading(2)};
      items.insert(items.end(), row.after.begin(), row.after.end());
      const Layout layout = lay_out_items(items);
      const std::vector<size_t> first = first_pages(items.size(), layout);
      std::string fault = faults(items, layout);
      for (size_t i = 2; i < items.size(); ++i) {
        if (first[i] != first[1]) {
          fault += "block " + std::to_string(i) + " not on the heading's page; ";
        }
      }
      if (moved && first[1] == 0) fault += "the heading came back to page 1; ";
      moved = first[1] > 0;
      if (!fault.empty()) {
        first_fault = "filler " + std::to_string(filler) + " pt, pages " +
                      pages_of(items.size(), layout) + ": " + fault;
      }
    }
    EXPECT_EQ(first_fault, "") << "heading followed by " << row.name;
    if (first_fault.empty()) {
      EXPECT_TRUE(moved) << "heading followed by " << row.name
                         << ": the sweep never reached the break";
    }
  }
}

}  // namespace
}  // namespace kelmotra::pdf
