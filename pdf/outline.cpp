#include "pdf/outline.h"

#include <cairo-pdf.h>

#include <cstdio>
#include <string>

namespace kelmotra::pdf {

void add_outline(cairo_surface_t* surface, const std::vector<Block>& blocks, const Layout& layout) {
  int section = CAIRO_PDF_OUTLINE_ROOT;
  for (const HeadingMark& mark : layout.headings) {
    const Block& heading = blocks[mark.block];
    std::string title;
    for (const TextRun& run : heading.runs) title += run.text;
    char link[96];
    std::snprintf(link, sizeof link, "page=%zu pos=[%.1f %.1f]", mark.page + 1, kMargin, mark.y);
    int parent = heading.level <= 2 ? CAIRO_PDF_OUTLINE_ROOT : section;
    int id = cairo_pdf_surface_add_outline(surface, parent, title.c_str(), link,
                                           static_cast<cairo_pdf_outline_flags_t>(0));
    if (heading.level == 2) section = id;
  }
}

}  // namespace kelmotra::pdf
