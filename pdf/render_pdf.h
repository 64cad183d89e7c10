#pragma once

#include <string>
#include <vector>

#include "pdf/image_note.h"
#include "pdf/text_colour.h"

namespace kelmotra::pdf {

// One level's count on the cover: the level word ("严重"), how many items have
// it, and the colour its word has in the text (0xRRGGBB).
struct LevelCount {
  std::string word;
  int count = 0;
  unsigned rgb = 0;
};

// What the run tells the renderer besides the text: the document information,
// what the cover and the running header show, and where images may come from.
struct PdfInfo {
  std::string author;        // the company name
  std::string create_date;   // ISO 8601, e.g. "2026-12-17T23:40:00+08:00"
  std::string host;          // the host the graphs are of, as the cover names it ("" for none)
  std::string period_start;  // "2026-12-16 23:40:00"
  std::string period_end;
  std::string zone;                     // the zone of those times, "UTC+08:00" ("" for none)
  std::string generated;                // when the report was made, as the cover shows it
  std::string image_folder = "images";  // as the text names it, relative to the base folder
  std::string logo;                     // the logo as the text names it
  // false: the run has no logo file for the PDF (and has said why): the logo's
  // box stays empty and nothing is read, without another warning.
  bool logo_readable = true;
  bool tables = false;                   // the text may hold pipe tables
  std::vector<LevelCount> level_counts;  // the findings' counts, under the period; none: no line
  // The findings' verdict as plain text, under the counts ("" for none).
  std::string verdict;
  // A paragraph the PDF alone puts under the summary's heading "主要指标摘要"
  // (what the summary is, when the text does not say it); "" for none.
  std::string snapshot_line;
};

// Renders the report `markdown` (the text REPORT.html shows) as an A4 PDF at
// `pdf_path`: a cover (the blocks before the first level-2 heading, the host, the
// period, the findings' counts in their colours and their verdict when given, and
// the time made), a
// contents page, then the body, each page after the cover with a running header
// and a footer, graphs with numbered captions, outline and metadata. Images are
// opened only as one name below the image folder or as the logo (paths relative
// to `base_folder`); any other destination is shown as its alternative text with
// one warning. Graphs that are 8-bit grey or RGB PNGs go in with their compressed
// data unchanged once those are found sound (by the process that drew them, whose
// digest the note carries, or here); others, and those that are not sound (one
// warning), are drawn through cairo. `notes` say what each image line shows
// (outline, captions) and carry the digests; `colours` are stretches of
// `markdown` drawn in their own colour. A logo that cannot be read or whose data
// are not sound leaves an empty box and one warning. Throws Failure naming the
// file and the reason for an unreadable image, a file whose bytes differ from its
// digest, a write error or
// a cairo or qpdf error, and then leaves no PDF behind.
void render_pdf(const std::string& markdown, const std::string& base_folder,
                const std::string& pdf_path, const PdfInfo& info,
                const std::vector<ImageNote>& notes = {},
                const std::vector<TextColour>& colours = {});

}  // namespace kelmotra::pdf
