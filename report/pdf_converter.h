#pragma once

#include <string>

namespace kelmotra {

// Has wkhtmltopdf render the local HTML file `html_path` to `pdf_path`, with
// UTF-8 encoding, a UTF-8 Content-Type header and local file access (the report's
// images are local files). Runs it as a child with an argv and a private
// XDG_RUNTIME_DIR, and waits. Throws Failure (and removes what it left) unless it
// exits 0 and leaves a whole PDF, one ending in its %%EOF trailer.
void convert_html_to_pdf(const std::string& html_path, const std::string& pdf_path);

}  // namespace kelmotra
