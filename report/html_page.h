#pragma once

#include <string>
#include <vector>

#include "pdf/image_note.h"
#include "pdf/text_colour.h"

namespace kelmotra {

// What the finished page shows beside the Markdown: its title, what each image
// line is of (in writing order), and the stretches of the Markdown drawn in a
// level's colour.
struct HtmlPageInput {
  const std::string& markdown;
  std::string title;
  const std::vector<pdf::ImageNote>& notes;
  const std::vector<pdf::TextColour>& colours;
};

// The report as a finished HTML document (the page of a report with findings):
// <html lang="zh-CN">, its title, a viewport line and one embedded style sheet
// (a CJK-first sans-serif font, a readable column, graphs scaled to it, tables
// with rules and right-aligned numbers, level words in the PDF's colours, a
// code block that scrolls on its own, A4 print rules); the body rendered from
// md4c's parse with pipe tables. Each image line of a note, alone in its
// paragraph or followed only by a hard break and its caption line, becomes a
// figure (id "fig-N") with its caption as figcaption and alternative text; one
// beside other text stays inline with that id; a link to
// such an image leads to its figure; each coloured stretch is a span of its
// level's class. Throws Failure when the parser fails.
std::string render_html_page(const HtmlPageInput& input);

}  // namespace kelmotra
