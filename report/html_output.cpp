// The report as HTML: REPORT.html, through md4c-html.
#include <md4c-html.h>

#include "base/display_text.h"
#include "base/failure.h"
#include "base/file_output.h"
#include "base/paths.h"
#include "pdf/document.h"
#include "report/html_page.h"
#include "report/report_outputs.h"

namespace kelmotra {
namespace {

constexpr const char* kHtmlHeader = "<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>";
constexpr const char* kHtmlFooter = "</body></html>";

// `path` without the extension of its last component; a component whose only
// dots lead it has no extension.
std::string without_extension(const std::string& path) {
  // Only the last component is searched, so a dot in a folder name is not taken for an extension.
  const std::string name = name_of(path);
  const size_t first_non_dot = name.find_first_not_of('.');
  const size_t dot = name.rfind('.');
  if (first_non_dot == std::string::npos || dot == std::string::npos || dot < first_non_dot) {
    return path;
  }
  // The sum puts the dot's place in the whole path. For "out/REPORT.md" the sizes are 13 and 9 and
  // the dot is at 6 in the name, so 10 bytes stay: "out/REPORT".
  return path.substr(0, path.size() - name.size() + dot);
}

// md_html hands over its output in pieces, in order; `userdata` is the string that render_html
// collects them in.
void append_output(const MD_CHAR* text, MD_SIZE size, void* userdata) {
  static_cast<std::string*>(userdata)->append(text, size);
}

}  // namespace

std::string html_path(const std::string& markdown_path) {
  return without_extension(markdown_path) + ".html";
}

std::string render_html(const std::string& markdown, bool tables) {
  std::string fragment;
  int rc = md_html(markdown.data(), static_cast<MD_SIZE>(markdown.size()), append_output, &fragment,
                   pdf::report_markdown_flags(tables), 0);
  if (rc != 0) throw Failure("cannot render the report to HTML: the Markdown converter failed");
  return kHtmlHeader + fragment + kHtmlFooter;
}

// Parts are joined by a full-width blank; an empty host leaves out its part, and the period
// appears when either of its ends is set.
std::string html_title(const pdf::PdfInfo& info) {
  std::string title = "系统信息报告";
  if (!info.host.empty()) title += "　" + display_name(info.host);
  if (!info.period_start.empty() || !info.period_end.empty()) {
    title += "　" + info.period_start + " 至 " + info.period_end;
  }
  return title;
}

void write_html(const OutputInput& input) {
  const MarkdownWriter& text = input.text;
  // A text without tables gets the bare frame around md4c's own HTML, with no title, figures or
  // colours.
  if (!text.tables()) {
    write_file(html_path(input.markdown_path), render_html(text.content()));
    return;
  }
  // The page input refers to the writer's own text, notes and colours, so colour offsets and
  // figure numbers fit what is parsed.
  write_file(html_path(input.markdown_path), render_html_page({.markdown = text.content(),
                                                               .title = html_title(input.pdf_info),
                                                               .notes = text.image_notes(),
                                                               .colours = text.colours()}));
}

}  // namespace kelmotra
