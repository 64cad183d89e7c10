#include "pdf/outline.h"

#include <cairo-pdf.h>

#include <cstdio>
#include <string>

#include "base/display_text.h"

namespace kelmotra::pdf {
namespace {

// The process or interface the image at `path` shows, as its note says; empty
// for an image without one (a graph of the whole host, or not the report's own).
std::string subject_of(const std::string& path, const std::vector<ImageNote>& notes) {
  for (const ImageNote& note : notes) {
    if (note.path == path) return note.subject;
  }
  return "";
}

int add_entry(cairo_surface_t* surface, int parent, const std::string& title, const Mark& mark,
              bool open = false) {
  char link[96];
  std::snprintf(link, sizeof link, "page=%zu pos=[%.1f %.1f]", mark.page + 1, kMargin, mark.y);
  return cairo_pdf_surface_add_outline(
      surface, parent, title.c_str(), link,
      open ? CAIRO_PDF_OUTLINE_FLAG_OPEN : static_cast<cairo_pdf_outline_flags_t>(0));
}

}  // namespace

void add_outline(cairo_surface_t* surface, const std::vector<Block>& blocks,
                 const std::vector<Mark>& marks, const std::vector<ImageNote>& notes) {
  int section = CAIRO_PDF_OUTLINE_ROOT;
  std::string subject;  // of the last image entry in this section
  for (const Mark& mark : marks) {
    const Block& block = blocks[mark.block];
    if (block.kind == BlockKind::Image) {
      std::string name = subject_of(block.path, notes);
      if (!name.empty() && name != subject) add_entry(surface, section, display_name(name), mark);
      subject = name;
      continue;
    }
    std::string title;
    for (const TextRun& run : block.runs) title += run.text;
    const bool top = block.level <= 2;
    int id = add_entry(surface, top ? CAIRO_PDF_OUTLINE_ROOT : section, title, mark, top);
    if (block.level <= 2) section = block.level == 2 ? id : CAIRO_PDF_OUTLINE_ROOT;
    subject.clear();
  }
}

}  // namespace kelmotra::pdf
