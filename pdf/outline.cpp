#include "pdf/outline.h"

#include <cairo-pdf.h>

#include <array>
#include <cstdio>
#include <string>

namespace kelmotra::pdf {
namespace {

// Graph file names "{process}_ps_{kind}.png" and "{interface}_if_{kind}.png".
constexpr std::array<const char*, 2> kSubjectMarkers = {"_ps_", "_if_"};

// The process or interface an image shows, from its file name; empty for others.
std::string subject_of(const std::string& path) {
  size_t slash = path.rfind('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  for (const char* marker : kSubjectMarkers) {
    size_t at = name.rfind(marker);
    if (at != std::string::npos && at > 0) return name.substr(0, at);
  }
  return "";
}

int add_entry(cairo_surface_t* surface, int parent, const std::string& title, const Mark& mark) {
  char link[96];
  std::snprintf(link, sizeof link, "page=%zu pos=[%.1f %.1f]", mark.page + 1, kMargin, mark.y);
  return cairo_pdf_surface_add_outline(surface, parent, title.c_str(), link,
                                       static_cast<cairo_pdf_outline_flags_t>(0));
}

}  // namespace

void add_outline(cairo_surface_t* surface, const std::vector<Block>& blocks, const Layout& layout) {
  int section = CAIRO_PDF_OUTLINE_ROOT;
  std::string subject;  // of the last image entry in this section
  for (const Mark& mark : layout.marks) {
    const Block& block = blocks[mark.block];
    if (block.kind == BlockKind::Image) {
      std::string name = subject_of(block.path);
      if (!name.empty() && name != subject) add_entry(surface, section, name, mark);
      subject = name;
      continue;
    }
    std::string title;
    for (const TextRun& run : block.runs) title += run.text;
    int id = add_entry(surface, block.level <= 2 ? CAIRO_PDF_OUTLINE_ROOT : section, title, mark);
    if (block.level <= 2) section = block.level == 2 ? id : CAIRO_PDF_OUTLINE_ROOT;
    subject.clear();
  }
}

}  // namespace kelmotra::pdf
