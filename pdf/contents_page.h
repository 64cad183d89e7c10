#pragma once

#include <cairo.h>

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/page_link.h"

namespace kelmotra::pdf {

// One line of the contents: a level-2 heading, the page it is on (0-based among
// all pages) and its top edge there, in points from the page's top.
struct ContentsEntry {
  std::string title;
  size_t page = 0;
  double y = 0;
};

// How many pages the contents of `count` entries takes (0 for none).
size_t contents_page_count(size_t count);

// Draws contents page `index` (0-based among the contents pages): the title
// 目录 on the first, then its share of `entries`, each with dot leaders and its
// page number.
void draw_contents_page(cairo_t* cr, const std::vector<ContentsEntry>& entries, size_t index);

// The links of contents page `index`, which is page `page` among all pages: each
// line's box, leading to its heading.
std::vector<PageLink> contents_links(const std::vector<ContentsEntry>& entries, size_t index,
                                     size_t page);

}  // namespace kelmotra::pdf
