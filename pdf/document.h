#pragma once

#include <md4c.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/text_colour.h"

namespace kelmotra::pdf {

// md4c's parser flags for the report: plain CommonMark, and with `tables` its
// pipe tables too (a report with findings has them). The HTML (md4c-html) and
// the PDF parse with these same flags, so the two documents cannot drift apart.
constexpr unsigned report_markdown_flags(bool tables) { return tables ? MD_FLAG_TABLES : 0u; }

// A stretch of inline text in one face; "\n" inside it is a line break.
struct TextRun {
  std::string text;
  bool bold = false;
  bool coloured = false;  // drawn in `rgb` (0xRRGGBB) rather than the text colour
  unsigned rgb = 0;
  std::string link = {};  // the destination of the link it stands in, percent-decoded
};

enum class BlockKind { Heading, Paragraph, Code, Rule, Image, Logo, Table };

enum class Align { Left, Centre, Right };

// A table's cells row by row, the header rows first, each cell its inline
// runs; each column's alignment as the delimiter row gives it.
struct Table {
  std::vector<Align> columns;
  size_t header_rows = 0;
  std::vector<std::vector<std::vector<TextRun>>> rows;
};

// One block of the report as the reader sees it, in reading order.
struct Block {
  BlockKind kind = BlockKind::Paragraph;
  int level = 0;              // Heading: 1 to 6
  int indent = 0;             // list nesting depth of the block
  bool bullet = false;        // the first block of a list item draws its bullet
  std::vector<TextRun> runs;  // Heading, Paragraph, Code
  std::string path;           // Image, Logo: the file named, percent-decoded
  double width = 0;           // Logo: the box in CSS pixels, 0 when not given
  double height = 0;
  std::string alt;            // Image, Logo: the alternative text
  Align align = Align::Left;  // how the lines of a text sit in its width
  Table table = {};           // Table
};

// Walks md4c's CommonMark parse of `markdown` (the parse md4c-html renders, with
// pipe tables when `tables`) into blocks: headings, paragraphs (bold runs, <br>
// breaks, each link's destination kept on its runs), list items, code blocks,
// rules, tables, images (one block per image; inside a table its alternative
// text) and the raw <img> tag of the logo. Other raw HTML and entities md4c does
// not decode are kept as text. Text that stands within one of `colours` (bytes
// of `markdown`) is coloured. Throws Failure when the parser fails.
std::vector<Block> read_document(const std::string& markdown,
                                 const std::vector<TextColour>& colours = {}, bool tables = false);

}  // namespace kelmotra::pdf
