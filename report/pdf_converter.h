#pragma once

#include <string>
#include <vector>

namespace kelmotra {

// The options wkhtmltopdf gets for `html_url` (a file:// URL) and `pdf_path`:
// UTF-8 encoding, a UTF-8 Content-Type header, no JavaScript, and local files
// only below `readable` (the work folder, the logo), so that text from the
// settings can make it read nothing else.
std::vector<std::string> wkhtmltopdf_argv(const std::string& html_url, const std::string& pdf_path,
                                          const std::vector<std::string>& readable);

// Has wkhtmltopdf render the local HTML file `html_path` to `pdf_path`
// (wkhtmltopdf_argv), reading local files only in the HTML file's folder (the
// report's images) and `logo_path` ("" for none). Runs it as a child with an
// argv and a private XDG_RUNTIME_DIR, and waits. Throws Failure (and removes
// what it left) unless it exits 0 and leaves a whole PDF, one ending in its
// %%EOF trailer; a logo that is missing (one warning) or, with `logo_readable`
// false, not to be read at all (no warning: the run has said why) only leaves
// the PDF without it.
void convert_html_to_pdf(const std::string& html_path, const std::string& pdf_path,
                         const std::string& logo_path, bool logo_readable = true);

}  // namespace kelmotra
