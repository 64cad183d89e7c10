/*
 * Turns the report's Markdown into one HTML page with its style sheet embedded. render_html_page
 * gives md4c the Markdown and five callbacks, which pass each parse event to a Renderer that
 * appends HTML to `out`; that body is then set between head and closing tags. While an image is
 * open, events only feed its alternative text. A paragraph is first written as usual and, if at
 * its end it proves to hold one figure with at most its caption line, is cut off again and
 * replaced by that figure.
 */
#include "report/html_page.h"

#include <md4c.h>

#include <algorithm>
#include <cstdio>
#include <string_view>

#include "base/failure.h"
#include "base/percent_encoding.h"
#include "findings/finding.h"
#include "pdf/document.h"
#include "report/level_colour.h"

namespace kelmotra {
namespace {

// The class of each level word and the level it colours.
struct LevelClass {
  Level level;
  const char* name;
};
// Both style_sheet, which writes the rules, and class_of, which names the class in the body, read
// this table, so the two cannot drift apart.
constexpr LevelClass kLevelClasses[] = {
    {Level::Critical, "level-critical"},
    {Level::Warning, "level-warning"},
    {Level::NoData, "level-nodata"},
    {Level::Normal, "level-normal"},
};

std::string hex_colour(unsigned rgb) {
  // Room for "#", six digits and the closing NUL; the mask below keeps a larger value from needing
  // more. Leading zeros stay: 0xFF becomes "#0000FF".
  char text[8];
  std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFFu);
  return text;
}

// The page's one style sheet: nothing is fetched, the level words' colours are
// the PDF's.
std::string style_sheet() {
  // In print the column limit and padding go, because the page margins take their place; code
  // wraps, because paper cannot scroll; and the table head is repeated on each page a table runs
  // over.
  std::string css = R"(
html { -webkit-text-size-adjust: 100%; text-size-adjust: 100%; }
body {
  font-family: "WenQuanYi Micro Hei", "Noto Sans CJK SC", "Source Han Sans SC", "PingFang SC",
    "Hiragino Sans GB", "Microsoft YaHei", sans-serif;
  font-size: 16px; line-height: 1.6; color: #1a1a1a; background: #fff;
  max-width: 52rem; margin: 0 auto; padding: 1rem; overflow-wrap: break-word;
}
h1, h2, h3, h4, h5, h6 { line-height: 1.3; break-after: avoid; page-break-after: avoid; }
h2 { border-bottom: 1px solid #ccc; padding-bottom: .2em; }
img { max-width: 100%; object-fit: contain; }
figure { margin: 1.2rem 0; break-inside: avoid; page-break-inside: avoid; }
figure img { display: block; height: auto; margin: 0 auto; }
figcaption { text-align: center; font-size: .9rem; color: #333; margin-top: .3rem; }
table { border-collapse: collapse; margin: 1rem 0; width: 100%; font-size: .9rem; }
th, td { border: 1px solid #bbb; padding: .25em .5em; vertical-align: top; }
td:first-child { overflow-wrap: anywhere; }
th { background: #f2f2f2; }
.left { text-align: left; }
.centre { text-align: center; }
.right { text-align: right; font-variant-numeric: tabular-nums; }
td a { white-space: nowrap; }
pre { overflow-x: auto; max-width: 100%; background: #f6f6f6; padding: .6em; line-height: 1.4; }
code { font-family: "WenQuanYi Micro Hei Mono", "Noto Sans Mono CJK SC", monospace; }
hr { border: 0; border-top: 1px solid #ccc; }
.level { white-space: nowrap; }
@media (max-width: 600px) {
  body { padding: .6rem; }
  table { font-size: .8rem; }
  th, td { padding: .2em .3em; }
}
@page { size: A4; margin: 16mm 14mm; }
@media print {
  body { max-width: none; padding: 0; font-size: 11pt; }
  pre { overflow: visible; white-space: pre-wrap; }
  tr, img { break-inside: avoid; page-break-inside: avoid; }
  thead { display: table-header-group; }
  a { color: inherit; }
}
)";
  // "level-other", which class_of gives for an unlisted colour, gets no rule here, so such text
  // keeps the colour around it.
  for (const LevelClass& c : kLevelClasses) {
    css += std::string(".") + c.name + " { color: " + hex_colour(level_colour(c.level)) + "; }\n";
  }
  return css;
}

// Serves both element text and attribute values, but leaves the single quote alone, so attributes
// must be written in double quotes. Working by bytes is enough for UTF-8, whose multi-byte
// characters hold no ASCII bytes.
void escape_into(std::string& out, const char* text, size_t size) {
  for (size_t i = 0; i < size; ++i) {
    switch (text[i]) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += text[i];
    }
  }
}

std::string escaped(const std::string& text) {
  std::string out;
  escape_into(out, text.data(), text.size());
  return out;
}

// A destination as an attribute: bytes outside a URL's safe set percent-encoded,
// "&" as an entity.
std::string url_attribute(const std::string& url) {
  // "%" counts as safe because the Markdown's paths are percent-encoded already: "%20" must not
  // become "%2520". The double quote and angle brackets are absent, so they are encoded and cannot
  // end the attribute.
  static constexpr std::string_view kSafe = "-_.+!*'(),%#@?=;:/$~";
  std::string out;
  // Unsigned, since a negative char would be widened by the format below to eight hex digits; as
  // it is, "图" becomes "%E5%9B%BE".
  for (unsigned char c : url) {
    if (c == '&') {
      out += "&amp;";
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               kSafe.find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", c);
      out += hex;
    }
  }
  return out;
}

// An attribute's text as md4c gives it (entities left as written, so they stay
// entities in the HTML).
std::string attribute_source(const MD_ATTRIBUTE& attribute) {
  // Built by length, as md4c's strings need not end in a NUL.
  return std::string(attribute.text, attribute.size);
}

// The leading blank lets the result follow the tag name directly; a column without alignment adds
// nothing.
const char* align_class(MD_ALIGN align) {
  switch (align) {
    case MD_ALIGN_LEFT:
      return " class=\"left\"";
    case MD_ALIGN_CENTER:
      return " class=\"centre\"";
    case MD_ALIGN_RIGHT:
      return " class=\"right\"";
    default:
      return "";
  }
}

// Renders the parser's callbacks into the page's body.
class Renderer {
 public:
  explicit Renderer(const HtmlPageInput& input) : input_(input) {}

  std::string out;

  void enter_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_QUOTE:
        out += "<blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out += "<ul>\n";
        break;
      case MD_BLOCK_OL: {
        const unsigned start = static_cast<MD_BLOCK_OL_DETAIL*>(detail)->start;
        // The start number is written only where it differs from HTML's default: a list beginning
        // with "3." gets start="3".
        out += start == 1 ? "<ol>\n" : "<ol start=\"" + std::to_string(start) + "\">\n";
        break;
      }
      case MD_BLOCK_LI:
        out += "<li>";
        break;
      case MD_BLOCK_HR:
        out += "<hr>\n";
        break;
      case MD_BLOCK_H:
        out += "<h" + std::to_string(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) + ">";
        break;
      case MD_BLOCK_CODE:
        out += "<pre><code>";
        break;
      case MD_BLOCK_P:
        // The place in `out` is taken before the opening tag is written, so that leave_block can
        // cut the whole paragraph away. The caption state is reset here because it describes one
        // paragraph only.
        in_paragraph_ = true;
        paragraph_ = out.size();
        paragraph_figure_.clear();
        figure_caption_.clear();
        caption_break_ = false;
        caption_seen_.clear();
        paragraph_other_ = false;
        out += "<p>";
        break;
      case MD_BLOCK_TABLE:
        out += "<table>\n";
        break;
      case MD_BLOCK_THEAD:
        out += "<thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out += "<tbody>\n";
        break;
      case MD_BLOCK_TR:
        out += "<tr>\n";
        break;
      case MD_BLOCK_TH:
      case MD_BLOCK_TD:
        out += type == MD_BLOCK_TH ? "<th" : "<td";
        out += align_class(static_cast<MD_BLOCK_TD_DETAIL*>(detail)->align);
        out += ">";
        break;
      default:  // the document, and raw HTML blocks, which pass as they are
        break;
    }
  }

  void leave_block(MD_BLOCKTYPE type, void* detail) {
    switch (type) {
      case MD_BLOCK_QUOTE:
        out += "</blockquote>\n";
        break;
      case MD_BLOCK_UL:
        out += "</ul>\n";
        break;
      case MD_BLOCK_OL:
        out += "</ol>\n";
        break;
      case MD_BLOCK_LI:
        out += "</li>\n";
        break;
      case MD_BLOCK_H:
        out += "</h" + std::to_string(static_cast<MD_BLOCK_H_DETAIL*>(detail)->level) + ">\n";
        break;
      case MD_BLOCK_CODE:
        out += "</code></pre>\n";
        break;
      case MD_BLOCK_P:
        in_paragraph_ = false;
        // Without a break, the figure must be all there is. With one, the text after it must equal
        // the caption exactly; any other line is the report's own text and keeps the paragraph as
        // written. An empty paragraph_figure_ means no image here matched a note.
        if (!paragraph_figure_.empty() && !paragraph_other_ &&
            (caption_break_ ? caption_seen_ == figure_caption_ : caption_seen_.empty())) {
          // A figure alone: it stands as its own block, not inside a paragraph.
          out.resize(paragraph_);
          // The cut above removed the opening tag, the inline image, the break and the caption
          // text; the figure brings image and caption back once each.
          out += paragraph_figure_;
        } else {
          out += "</p>\n";
        }
        break;
      case MD_BLOCK_TABLE:
        out += "</table>\n";
        break;
      case MD_BLOCK_THEAD:
        out += "</thead>\n";
        break;
      case MD_BLOCK_TBODY:
        out += "</tbody>\n";
        break;
      case MD_BLOCK_TR:
        out += "</tr>\n";
        break;
      case MD_BLOCK_TH:
        out += "</th>\n";
        break;
      case MD_BLOCK_TD:
        out += "</td>\n";
        break;
      default:
        break;
    }
  }

  void enter_span(MD_SPANTYPE type, void* detail) {
    // Markup inside an image's alternative text is dropped, as an attribute cannot hold elements.
    // Nested images are only counted: for one image within another the depth runs 1, 2, 1, 0, and
    // only the outer one is written.
    if (image_depth_ > 0) {
      if (type == MD_SPAN_IMG) ++image_depth_;
      return;
    }
    // Any span but an image rules out a figure of its own, also a link around the image: the image
    // then stays inline, within the link.
    paragraph_other_ = paragraph_other_ || type != MD_SPAN_IMG;
    switch (type) {
      case MD_SPAN_EM:
        out += "<em>";
        break;
      case MD_SPAN_STRONG:
        out += "<strong>";
        break;
      case MD_SPAN_A: {
        const auto* a = static_cast<MD_SPAN_A_DETAIL*>(detail);
        const std::string href = attribute_source(a->href);
        // A link to an image of the report jumps to its place on the page, such as "#fig-2" for
        // the second note; other links keep their destination.
        const int figure = figure_of(href);
        out += "<a href=\"" +
               (figure > 0 ? "#fig-" + std::to_string(figure) : url_attribute(href)) + "\"";
        if (a->title.size > 0) out += " title=\"" + escaped(attribute_source(a->title)) + "\"";
        out += ">";
        break;
      }
      case MD_SPAN_IMG: {
        const auto* img = static_cast<MD_SPAN_IMG_DETAIL*>(detail);
        // Kept until the image closes, since its alternative text arrives in later events and
        // leave_span is not passed the details.
        image_src_ = attribute_source(img->src);
        image_title_ = attribute_source(img->title);
        image_alt_.clear();
        image_depth_ = 1;
        break;
      }
      case MD_SPAN_CODE:
        out += "<code>";
        break;
      case MD_SPAN_DEL:
        out += "<del>";
        break;
      case MD_SPAN_U:
        out += "<u>";
        break;
      default:
        break;
    }
  }

  void leave_span(MD_SPANTYPE type) {
    if (image_depth_ > 0) {
      // The depth falls only when an image closes; other spans closing inside it leave the count
      // alone. At 0 the alternative text is complete and the tag can be written.
      if (type == MD_SPAN_IMG && --image_depth_ == 0) image();
      return;
    }
    switch (type) {
      case MD_SPAN_EM:
        out += "</em>";
        break;
      case MD_SPAN_STRONG:
        out += "</strong>";
        break;
      case MD_SPAN_A:
        out += "</a>";
        break;
      case MD_SPAN_CODE:
        out += "</code>";
        break;
      case MD_SPAN_DEL:
        out += "</del>";
        break;
      case MD_SPAN_U:
        out += "</u>";
        break;
      default:
        break;
    }
  }

  void text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    if (image_depth_ > 0) {  // the alternative text, plain
      // A break becomes a blank, so the alternative text stays on one line.
      if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR) {
        image_alt_ += ' ';
      } else if (type == MD_TEXT_NULLCHAR) {
        image_alt_ += "\uFFFD";
      } else if (type == MD_TEXT_ENTITY) {
        image_alt_.append(text, size);
      } else {
        // Escaped while collected, so image() must not escape image_alt_ again; entities, added as
        // they stand above, would be spoiled by it.
        escape_into(image_alt_, text, size);
      }
      return;
    }
    // caption_line also records what it accepts, so it must see each text outside an image exactly
    // once. A soft break counts as neither caption nor other content, as it shows only as a blank.
    if (!caption_line(type, text, size) && type != MD_TEXT_SOFTBR) paragraph_other_ = true;
    switch (type) {
      case MD_TEXT_NULLCHAR:
        out += "\uFFFD";
        break;
      case MD_TEXT_BR:
        out += "<br>\n";
        break;
      case MD_TEXT_SOFTBR:
        out += "\n";
        break;
      case MD_TEXT_ENTITY:
      case MD_TEXT_HTML:
        // Entities and raw HTML pass unescaped; the latter is how tags such as those of write_logo
        // and write_banner in MarkdownWriter reach the page.
        out.append(text, size);
        break;
      // Only normal text is coloured; a coloured stretch that covers code or an entity leaves that
      // part without a span.
      case MD_TEXT_NORMAL:
        coloured_text(text, size);
        break;
      default:  // code and the rest: escaped
        escape_into(out, text, size);
        break;
    }
  }

 private:
  // Whether the text is part of the caption line that may follow a figure
  // alone in its paragraph: one hard break, then its text.
  bool caption_line(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size) {
    // Once the paragraph holds anything else, nothing after it can be a caption, so the record
    // stops.
    if (!in_paragraph_ || paragraph_figure_.empty() || paragraph_other_) return false;
    // Only the first break is accepted; a second returns false and the caller marks the paragraph
    // as holding more.
    if (type == MD_TEXT_BR && !caption_break_) {
      caption_break_ = true;
      return true;
    }
    if (type == MD_TEXT_NORMAL && caption_break_) {
      // One caption can arrive in several pieces, for md4c splits text at backslash escapes and
      // drops the backslashes. Joined, the pieces match the unescaped caption from
      // pdf::figure_caption.
      caption_seen_.append(text, size);
      return true;
    }
    return false;
  }

  // The figure number of the image line naming the destination `href`; 0 for none.
  int figure_of(const std::string& href) const {
    // The Markdown holds the path percent-encoded while the notes hold it as given, so it is
    // decoded before the comparison. The first note with the path wins, as in
    // MarkdownWriter::figure_number.
    const std::string path = percent_decode(href);
    for (size_t i = 0; i < input_.notes.size(); ++i) {
      if (input_.notes[i].path == path) return static_cast<int>(i) + 1;
    }
    return 0;
  }

  // Writes the image just closed: a figure when an image line's note names it.
  void image() {
    const int figure = figure_of(image_src_);
    std::string tag = "<img src=\"" + url_attribute(image_src_) + "\" alt=\"";
    if (figure > 0) {
      // The caption is made from the note, not read from the Markdown, and replaces the image's
      // own alternative text.
      const std::string shown =
          pdf::figure_caption(figure, input_.notes[static_cast<size_t>(figure) - 1]);
      const std::string caption = escaped(shown);
      tag += caption + "\">";
      const std::string id = "fig-" + std::to_string(figure);
      // Only the first image of a paragraph with nothing before it can become a figure. Headings
      // and table cells have no paragraph, so images there stay inline.
      if (in_paragraph_ && paragraph_figure_.empty() && !paragraph_other_) {
        figure_caption_ = shown;
        // Prepared beside the inline form, since only the paragraph's end tells which is right.
        // `tag` has no id yet: here the figure element carries it.
        paragraph_figure_ = "<figure id=\"" + id + "\">\n" + tag + "\n<figcaption>" + caption +
                            "</figcaption>\n</figure>\n";
      } else {
        paragraph_other_ = true;
      }
      // Position 4 is just behind "<img". The id goes on the inline form so that links find it
      // too; if the figure replaces it, this copy is cut, so the id is not doubled.
      out += tag.insert(4, " id=\"" + id + "\"");
      return;
    }
    // An image that no note names is ordinary content, so a figure beside it stays inline as well.
    paragraph_other_ = true;
    tag += image_alt_ + "\"";
    if (!image_title_.empty()) tag += " title=\"" + escaped(image_title_) + "\"";
    out += tag + ">";
  }

  // Normal text, each stretch that stands within a coloured one wrapped in its
  // level's span.
  void coloured_text(const MD_CHAR* text, MD_SIZE size) {
    const MD_CHAR* begin = input_.markdown.data();
    const MD_CHAR* end = begin + input_.markdown.size();
    // Colour offsets count from the start of the Markdown, so a piece has a position only if it
    // points into that buffer. Text that md4c supplies from elsewhere is written without colour.
    if (text < begin || text + size > end) {
      escape_into(out, text, size);
      return;
    }
    const auto from = static_cast<size_t>(text - begin);
    size_t at = from;
    const size_t to = from + size;
    // Each round writes one piece, up to where the colouring next changes. With text at 10 to 30
    // and a stretch at 15 of length 5, the pieces are 10 to 15 plain, 15 to 20 coloured and 20 to
    // 30 plain. `next` is beyond `at` in each case, so the loop ends.
    while (at < to) {
      const pdf::TextColour* colour = nullptr;
      size_t next = to;
      // The stretches need not be sorted, as insert_at adds its own at the end. So without a
      // covering stretch all are searched for the nearest start; where two cover the same byte,
      // the earlier in the list wins.
      for (const pdf::TextColour& c : input_.colours) {
        const size_t c_end = c.offset + c.length;
        if (c.offset <= at && at < c_end) {
          colour = &c;
          next = std::min(next, c_end);
          break;
        }
        if (c.offset > at && c.offset < next) next = c.offset;
      }
      if (colour == nullptr) {
        escape_into(out, begin + at, next - at);
      } else {
        out += "<span class=\"level " + class_of(colour->rgb) + "\">";
        escape_into(out, begin + at, next - at);
        out += "</span>";
      }
      at = next;
    }
  }

  // A stretch carries only its colour, so the level is found by comparing colours; were two levels
  // to share one, the first in the table would be named.
  static std::string class_of(unsigned rgb) {
    for (const LevelClass& c : kLevelClasses) {
      if (level_colour(c.level) == rgb) return c.name;
    }
    return "level-other";
  }

  // A reference, so the input must outlive the renderer.
  const HtmlPageInput& input_;
  bool in_paragraph_ = false;
  // Where the open paragraph begins in `out`, its opening tag included.
  size_t paragraph_ = 0;
  std::string paragraph_figure_;  // the figure a paragraph holds alone, as written
  std::string figure_caption_;    // and its caption
  bool caption_break_ = false;    // the line break after it came
  std::string caption_seen_;      // the text after that break
  bool paragraph_other_ = false;  // the paragraph holds more than one figure
  // How many images are open, one inside the other; above 0 nothing is written to `out`.
  int image_depth_ = 0;
  std::string image_src_, image_title_, image_alt_;
};

// md4c takes plain functions, so each of these five finds the Renderer through `userdata`.
// Returning 0 lets the parse go on; any other value would stop it.
int on_enter_block(MD_BLOCKTYPE type, void* detail, void* userdata) {
  static_cast<Renderer*>(userdata)->enter_block(type, detail);
  return 0;
}
int on_leave_block(MD_BLOCKTYPE type, void* detail, void* userdata) {
  static_cast<Renderer*>(userdata)->leave_block(type, detail);
  return 0;
}
int on_enter_span(MD_SPANTYPE type, void* detail, void* userdata) {
  static_cast<Renderer*>(userdata)->enter_span(type, detail);
  return 0;
}
int on_leave_span(MD_SPANTYPE type, void* /*detail*/, void* userdata) {
  static_cast<Renderer*>(userdata)->leave_span(type);
  return 0;
}
int on_text(MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* userdata) {
  static_cast<Renderer*>(userdata)->text(type, text, size);
  return 0;
}

}  // namespace

std::string render_html_page(const HtmlPageInput& input) {
  // Zeroed, because md4c wants its reserved fields zero and the optional ones null.
  MD_PARSER parser{};
  parser.flags = pdf::report_markdown_flags(true);
  parser.enter_block = on_enter_block;
  parser.leave_block = on_leave_block;
  parser.enter_span = on_enter_span;
  parser.leave_span = on_leave_span;
  parser.text = on_text;
  Renderer renderer(input);
  // The parser must read the very buffer that `input` refers to, as coloured_text compares its
  // pointers with that buffer. On failure the body written so far is dropped with the renderer.
  if (md_parse(input.markdown.data(), static_cast<MD_SIZE>(input.markdown.size()), &parser,
               &renderer) != 0) {
    throw Failure("cannot render the report to HTML: the Markdown parser failed");
  }
  // The title is escaped here because it is plain text; the body is HTML already.
  return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"UTF-8\">\n"
         "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
         escaped(input.title) + "</title>\n<style>" + style_sheet() +
         "</style>\n</head>\n<body>\n" + renderer.out + "</body>\n</html>\n";
}

}  // namespace kelmotra
