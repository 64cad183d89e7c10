#pragma once

#include <string>
#include <vector>

#include "pdf/image_note.h"
#include "pdf/text_colour.h"
#include "settings/config.h"

namespace kelmotra {

// Builds the report's Markdown text in memory, with what the outputs read beside
// it (report_outputs.h writes it): the image lines' notes, the coloured
// stretches, the logo. Every append adds a fixed pattern at the end; nothing is
// escaped.
class MarkdownWriter {
 public:
  // With `tables` the text may hold pipe tables, which the HTML and the PDF
  // render as tables; without, it is plain CommonMark and a "|" is only a character.
  explicit MarkdownWriter(bool tables = false) : tables_(tables) {}

  // Appends the text and one LF.
  void write(const std::string& content);
  // Appends the text, LF, LF.
  void write_paragraph(const std::string& paragraph);
  // Appends `level` "#", a blank, the text, LF, LF.
  void write_header(const std::string& header, int level = 1);
  // Appends <img src="{image_path}" alt="{alt_text}" width="200" height="100">, LF, LF,
  // and notes it as the logo, which wkhtmltopdf may read; with `readable` false
  // (the run has no copy of the logo and has said why) the tag names a file that
  // is not read.
  void write_logo(const std::string& image_path, const std::string& alt_text = "",
                  bool readable = true);
  // What an image line is of, kept beside the text for the PDF: its section's
  // heading, the one thing it shows ("" for none) and that thing's kind
  // ("进程"), what the graph shows ("CPU 时间"), and the digest of the PNG as
  // the process that drew it checked it ("" for none).
  struct ImageLabel {
    std::string section;
    std::string subject;
    std::string subject_kind;
    std::string shows;
    std::string png_digest;
  };
  // Appends ![{alt_text}]({image_path}), LF, LF, the path percent-encoded (every
  // byte but letters, digits, "-._~" and "/") so any file name stays one
  // destination; notes `label` for the image beside the text. In a text with
  // tables (a report with findings) an empty `alt_text` becomes the figure's
  // caption (pdf::figure_caption, its markup characters escaped), which also
  // follows the image after a hard line break: ![{caption}]({image_path})\ LF
  // {caption} LF LF.
  void write_image(const std::string& image_path, const std::string& alt_text = "",
                   const ImageLabel& label = {});
  // Appends "- ", the text, LF, LF.
  void write_list(const std::string& items);
  // Appends "---", LF, LF.
  void write_line();
  // Appends the four company lines of `company`, then one more LF.
  void write_banner(const CompanyInfo& company);
  // Where the next append will go: a mark for insert_at.
  size_t mark() const { return content_.size(); }
  // Puts `text` at `mark` (taken earlier with mark()), with the stretches of it
  // the PDF draws in colour (offsets within `text`); later colours move along.
  void insert_at(size_t mark, const std::string& text, const std::vector<pdf::TextColour>& colours);

  const std::string& content() const { return content_; }
  // Whether the text may hold pipe tables.
  bool tables() const { return tables_; }
  // The figure number the PDF's caption gives the image line naming
  // `image_path` (as write_image was handed it): its place among the image
  // lines, from 1; 0 when no image line names it. A link's text "图 {n}" to that
  // image names the same figure as its caption.
  int figure_number(const std::string& image_path) const;
  // A Markdown link "[图 {n}]({destination})" to the image line naming
  // `image_path`, its destination written as that line writes it; "" when no
  // image line names it. REPORT.md and REPORT.html open the image; the PDF leads
  // to the figure and adds its page.
  std::string figure_link(const std::string& image_path) const;
  // One note per image line, in writing order.
  const std::vector<pdf::ImageNote>& image_notes() const { return notes_; }
  // The coloured stretches of the text, in bytes from its start.
  const std::vector<pdf::TextColour>& colours() const { return colours_; }
  // The last write_logo's image ("" for none), and whether it may be read.
  const std::string& logo_path() const { return logo_path_; }
  bool logo_readable() const { return logo_readable_; }

 private:
  bool tables_ = false;
  std::string content_;
  std::vector<pdf::ImageNote> notes_;
  std::vector<pdf::TextColour> colours_;
  std::string logo_path_;  // the last write_logo's image: wkhtmltopdf may read it
  bool logo_readable_ = true;
};

}  // namespace kelmotra
