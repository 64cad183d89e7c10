#pragma once

#include <span>
#include <string>

#include "pdf/render_pdf.h"
#include "report/markdown_writer.h"
#include "settings/config.h"

namespace kelmotra {

// What the outputs read: the report's text as built (with its notes, colours
// and logo), where the Markdown file goes (the other files are named after it;
// relative paths resolve when writing), how the PDF is made, and what its cover
// shows.
struct OutputInput {
  const MarkdownWriter& text;
  std::string markdown_path = "REPORT.md";
  std::string pdf_name = "";  // the PDF's own name; "" for pdf_path(markdown_path)
  PdfConverter pdf_converter = PdfConverter::Native;
  pdf::PdfInfo pdf_info = {};
};

// One output of the report: its format's name and what writes it.
struct ReportOutput {
  const char* format;
  void (*write)(const OutputInput& input);
};

// The outputs in writing order: Markdown, HTML, PDF (the PDF may be made from
// the HTML). A new format is one file and one row here.
std::span<const ReportOutput> report_outputs();

// Writes every output of report_outputs() in order. Throws the first Failure.
void write_outputs(const OutputInput& input);

// --- markdown_output.cpp ---
// Creates or replaces markdown_path with the text, UTF-8, line ends unchanged.
// Throws Failure naming the file when it cannot be written.
void write_markdown(const OutputInput& input);

// --- html_output.cpp ---
// The HTML file's path: `markdown_path` with its extension replaced by ".html"
// (a last component whose only dots lead it has no extension).
std::string html_path(const std::string& markdown_path);
// The HTML document for `markdown`: header, md4c's HTML5 fragment (CommonMark;
// pipe tables rendered only with `tables`), footer.
std::string render_html(const std::string& markdown, bool tables = false);
// The page's title: "系统信息报告", the host and the period, each part set
// off by "　" (the host and the period left out when `info` has none).
std::string html_title(const pdf::PdfInfo& info);
// Writes html_path(markdown_path): with findings (a text with tables) the
// finished page (render_html_page, titled html_title(pdf_info)), else
// render_html of the text. Throws Failure.
void write_html(const OutputInput& input);

// --- pdf_output.cpp ---
// The PDF file's path: the last component of `markdown_path`, then ".pdf".
std::string pdf_path(const std::string& markdown_path);
// Writes pdf_name, or pdf_path(markdown_path) when it is "": drawn by the program's own renderer
// from the text (PdfConverter::Native, with what pdf_info says of the run), or by wkhtmltopdf from
// the HTML written before it (reading only the HTML's folder and the logo). Throws Failure when the
// PDF cannot be made.
void write_pdf(const OutputInput& input);

}  // namespace kelmotra
