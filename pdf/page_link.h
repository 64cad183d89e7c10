#pragma once

#include <cstddef>

namespace kelmotra::pdf {

// A clickable box that leads to a place in the same document: the box on page
// `page` (0-based among all pages) in points from the page's top-left corner,
// and the target's page (0-based) and top edge there, in points from its top.
struct PageLink {
  size_t page = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  size_t target_page = 0;
  double target_y = 0;
};

}  // namespace kelmotra::pdf
