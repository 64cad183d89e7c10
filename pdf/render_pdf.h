#pragma once

#include <string>
#include <vector>

#include "pdf/image_note.h"
#include "pdf/text_colour.h"

namespace kelmotra::pdf {

// What the PDF's document information says besides its title.
struct PdfInfo {
  std::string author;       // the company name
  std::string create_date;  // ISO 8601, e.g. "2026-12-17T23:40:00+08:00"
};

// Renders the report `markdown` (the text REPORT.html shows) as an A4 PDF at
// `pdf_path`: laid out whole first, then drawn page by page with footer, outline
// and metadata. Image paths that are relative resolve against `base_folder`;
// `notes` say, for image lines, which process or interface each shows (outline);
// `colours` are stretches of `markdown` drawn in their own colour.
// A logo that cannot be read leaves an empty box and one warning. Throws
// Failure naming the file and the reason for an unreadable image, a write
// error or a cairo error, and then leaves no PDF behind.
void render_pdf(const std::string& markdown, const std::string& base_folder,
                const std::string& pdf_path, const PdfInfo& info,
                const std::vector<ImageNote>& notes = {},
                const std::vector<TextColour>& colours = {});

}  // namespace kelmotra::pdf
