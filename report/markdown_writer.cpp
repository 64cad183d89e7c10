/*
 * Builds the report's Markdown by appending to one string, and records beside it what the text
 * alone cannot tell: a note for each image, the coloured stretches and the logo. An image's place
 * among the notes is its figure number, so captions, links and the later outputs agree as long as
 * notes are only added at the end. Colours are byte offsets into the text, which insert_at must
 * correct when it puts text in before them.
 */
#include "report/markdown_writer.h"

#include <string_view>
#include <utility>

#include "base/percent_encoding.h"

namespace kelmotra {
namespace {

// `text` as Markdown that shows it literally: each markup character escaped.
std::string literal_text(const std::string& text) {
  // The backslash is in the set too, so one in the text is not read as an escape. "a_b" becomes
  // "a\_b".
  static constexpr std::string_view kMarkup = "\\`*_[]<>&!|";
  std::string out;
  for (char c : text) {
    if (kMarkup.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

void MarkdownWriter::write(const std::string& content) {
  content_ += content;
  content_ += '\n';
}

void MarkdownWriter::write_paragraph(const std::string& paragraph) { write(paragraph + "\n"); }

void MarkdownWriter::write_header(const std::string& header, int level) {
  // A level of 0 or less gives no "#", only the blank and the text.
  write(std::string(static_cast<size_t>(level > 0 ? level : 0), '#') + " " + header + "\n");
}

void MarkdownWriter::write_logo(const std::string& image_path, const std::string& alt_text,
                                bool readable) {
  logo_path_ = image_path;
  logo_readable_ = readable;
  write("<img src=\"" + image_path + "\" alt=\"" + alt_text + "\" width=\"200\" height=\"100\">\n");
}

void MarkdownWriter::write_image(const std::string& image_path, const std::string& alt_text,
                                 const ImageLabel& label) {
  pdf::ImageNote note{image_path,         label.section, label.subject,
                      label.subject_kind, label.shows,   label.png_digest};
  // The caption is made before the note is added, so its number is the count so far plus one: the
  // third image finds two notes and gets 3.
  if (alt_text.empty() && tables_) {
    // The caption as the alternative text and, after a hard line break, as
    // the line under the image.
    const std::string caption =
        literal_text(pdf::figure_caption(static_cast<int>(notes_.size()) + 1, note));
    // The closing backslash, directly before the LF that write adds, is the hard break. The HTML
    // page makes a figure only if the line after it reads exactly as the caption.
    write("![" + caption + "](" + percent_encode_path(image_path) + ")\\");
    write(caption + "\n");
  } else {
    write("![" + alt_text + "](" + percent_encode_path(image_path) + ")\n");
  }
  notes_.push_back(std::move(note));
}

int MarkdownWriter::figure_number(const std::string& image_path) const {
  for (size_t i = 0; i < notes_.size(); ++i) {
    if (notes_[i].path == image_path) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string MarkdownWriter::figure_link(const std::string& image_path) const {
  const int number = figure_number(image_path);
  // Number 0 means that no image written so far has this path, so a link can be made only after
  // its image.
  if (number == 0) return "";
  return "[图 " + std::to_string(number) + "](" + percent_encode_path(image_path) + ")";
}

void MarkdownWriter::write_list(const std::string& items) { write("- " + items + "\n"); }

void MarkdownWriter::write_line() { write("---\n"); }

void MarkdownWriter::write_banner(const CompanyInfo& info) {
  write("**公司名称：** " + info.name + "<br>");
  write("**地址：** " + info.address + "<br>");
  write("**联系方式：** " + info.contact + "<br>");
  write("**邮箱：** " + info.email + "\n");
}

void MarkdownWriter::insert_at(size_t mark, const std::string& text,
                               const std::vector<pdf::TextColour>& colours) {
  if (mark > content_.size()) mark = content_.size();
  content_.insert(mark, text);
  for (pdf::TextColour& colour : colours_) {
    // A stretch starting right at the mark moves too, as the new text goes before it. With 20
    // bytes put in at 100, one at 100 moves to 120 and one at 90 stays.
    if (colour.offset >= mark) colour.offset += text.size();
  }
  // Added only after the older ones have moved, or they would be shifted twice: offset 5 in the
  // text put in at 100 must become 105.
  for (pdf::TextColour colour : colours) {
    colour.offset += mark;
    colours_.push_back(colour);
  }
}

}  // namespace kelmotra
