/*
 * Collects the report in one string and renders it to files on request. Beside the text it keeps
 * image notes, whose order gives the figure numbers, and coloured stretches stored as byte
 * offsets, which insert_at must shift whenever text goes in before them. save_to_file and to_html
 * write the text as it stands at the call, so all appends and insertions come first; to_pdf writes
 * the HTML itself before making the PDF.
 */
#include "report/markdown_writer.h"

#include <md4c-html.h>

#include <cerrno>
#include <cstdio>
#include <utility>

#include "base/failure.h"
#include "base/file_output.h"
#include "base/paths.h"
#include "base/percent_encoding.h"
#include "pdf/document.h"
#include "report/pdf_converter.h"
#include "report/summary_text.h"

namespace kelmotra {
namespace {

constexpr const char* kHtmlHeader = "<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>";
constexpr const char* kHtmlFooter = "</body></html>";

// `path` without the extension of its last component; a component whose only
// dots lead it has no extension.
std::string without_extension(const std::string& path) {
  const std::string name = name_of(path);
  const size_t first_non_dot = name.find_first_not_of('.');
  const size_t dot = name.rfind('.');
  // ".profile" has its last dot at 0, before the first other character at 1, and stays whole;
  // "out/REPORT.md" keeps 13 - 9 + 6 = 10 bytes, "out/REPORT".
  if (first_non_dot == std::string::npos || dot == std::string::npos || dot < first_non_dot) {
    return path;
  }
  return path.substr(0, path.size() - name.size() + dot);
}

// md4c hands over its output in pieces; `userdata` is the string render_html collects them in.
void append_output(const MD_CHAR* text, MD_SIZE size, void* userdata) {
  static_cast<std::string*>(userdata)->append(text, size);
}

}  // namespace

MarkdownWriter::MarkdownWriter(std::string file_path, bool tables)
    : file_path_(std::move(file_path)), tables_(tables) {}

void MarkdownWriter::write(const std::string& content) {
  content_ += content;
  content_ += '\n';
}

void MarkdownWriter::write_paragraph(const std::string& paragraph) { write(paragraph + "\n"); }

void MarkdownWriter::write_header(const std::string& header, int level) {
  // A negative level counts as 0, since converted to size_t it would ask for an enormous string.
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
  write("![" + alt_text + "](" + percent_encode_path(image_path) + ")\n");
  // The note keeps the path unencoded, so figure_number and figure_link must be given the same raw
  // path, not the link's destination.
  notes_.push_back({image_path, label.section, label.subject, label.subject_kind, label.shows,
                    label.png_digest});
}

int MarkdownWriter::figure_number(const std::string& image_path) const {
  for (size_t i = 0; i < notes_.size(); ++i) {
    // When several image lines name one path, the first gives the number.
    if (notes_[i].path == image_path) return static_cast<int>(i) + 1;
  }
  return 0;
}

std::string MarkdownWriter::figure_link(const std::string& image_path) const {
  const int number = figure_number(image_path);
  if (number == 0) return "";
  return "[图 " + std::to_string(number) + "](" + percent_encode_path(image_path) + ")";
}

void MarkdownWriter::write_list(const std::string& items) { write("- " + items + "\n"); }

void MarkdownWriter::write_line() { write("---\n"); }

void MarkdownWriter::write_banner(const CompanyInfo& info) {
  // Markdown would run consecutive lines together, so the first three end in a break tag; the
  // extra line feed after the last ends the paragraph.
  write("**公司名称：** " + info.name + "<br>");
  write("**地址：** " + info.address + "<br>");
  write("**联系方式：** " + info.contact + "<br>");
  write("**邮箱：** " + info.email + "\n");
}

std::string MarkdownWriter::html_path() const { return without_extension(file_path_) + ".html"; }

// The folder is dropped here but not in html_path: "out/REPORT.md" gives "REPORT.md.pdf" in the
// current folder and "out/REPORT.html".
std::string MarkdownWriter::pdf_path() const { return name_of(file_path_) + ".pdf"; }

std::string MarkdownWriter::render_html(const std::string& markdown, bool tables) {
  std::string fragment;
  int rc = md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append_output, &fragment,
                   pdf::report_markdown_flags(tables), 0);
  if (rc != 0) throw Failure("cannot render the report to HTML: the Markdown converter failed");
  return kHtmlHeader + fragment + kHtmlFooter;
}

void MarkdownWriter::save_to_file() const { write_file(file_path_, content_); }

void MarkdownWriter::to_html() const { write_file(html_path(), render_html(content_, tables_)); }

void MarkdownWriter::write_summary(SystemStatistics& statistics) {
  append_summary(*this, statistics);
}

void MarkdownWriter::insert_at(size_t mark, const std::string& text,
                               const std::vector<pdf::TextColour>& colours) {
  // string::insert throws for a position past the end, so such a mark becomes an append.
  if (mark > content_.size()) mark = content_.size();
  content_.insert(mark, text);
  // Existing colours move before the new ones join, or the new ones would shift twice. With 10
  // bytes put in at 100, a colour at 120 moves to 130, and a new one at offset 3 lands at 103.
  // Marks held by callers are not adjusted, so several insertions must run from the last mark to
  // the first.
  for (pdf::TextColour& colour : colours_) {
    if (colour.offset >= mark) colour.offset += text.size();
  }
  for (pdf::TextColour colour : colours) {
    colour.offset += mark;
    colours_.push_back(colour);
  }
}

void MarkdownWriter::to_pdf(PdfConverter converter, const pdf::PdfInfo& info) const {
  to_html();
  if (converter == PdfConverter::Wkhtmltopdf) {
    convert_html_to_pdf(html_path(), pdf_path(), logo_path_, logo_readable_);
  } else {
    pdf::PdfInfo run = info;
    // The PDF must parse tables exactly as the HTML does, so the writer's own setting replaces the
    // caller's.
    run.tables = tables_;
    pdf::render_pdf(content_, folder_of(file_path_), pdf_path(), run, notes_, colours_);
  }
}

}  // namespace kelmotra
