// The report as PDF: REPORT.md.pdf, drawn by pdf/ or by wkhtmltopdf from the HTML.
#include "base/paths.h"
#include "report/pdf_converter.h"
#include "report/report_outputs.h"

namespace kelmotra {

// Drops the folder but keeps the extension: "out/REPORT.md" gives "REPORT.md.pdf", which resolves
// against the current folder.
std::string pdf_path(const std::string& markdown_path) { return name_of(markdown_path) + ".pdf"; }

void write_pdf(const OutputInput& input) {
  const MarkdownWriter& text = input.text;
  const std::string pdf_file =
      input.pdf_name.empty() ? pdf_path(input.markdown_path) : input.pdf_name;
  if (input.pdf_converter == PdfConverter::Wkhtmltopdf) {
    // Needs the HTML file on disk already, so write_html must have run for the same markdown_path.
    convert_html_to_pdf(html_path(input.markdown_path), pdf_file, text.logo_path(),
                        text.logo_readable());
  } else {
    // Copied because input is const; tables then follows the text, whatever the caller set.
    pdf::PdfInfo info = input.pdf_info;
    info.tables = text.tables();
    pdf::render_pdf(text.content(), folder_of(input.markdown_path), pdf_file, info,
                    text.image_notes(), text.colours());
  }
}

}  // namespace kelmotra
