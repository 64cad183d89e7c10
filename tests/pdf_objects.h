#pragma once

#include <string>
#include <vector>

// Reading a PDF's objects back with libqpdf: link annotations as a viewer
// follows them, and the pages' drawing.
namespace kelmotra::testing_support {

// One link annotation: its page and box (PDF points, origin at the bottom left)
// and the page its destination names (1-based; 0 when it names none that
// resolves) with the destination's top edge.
struct PdfLink {
  int page = 0;
  double left = 0;
  double bottom = 0;
  double right = 0;
  double top = 0;
  int target_page = 0;
  double target_top = 0;
};

// The link annotations of the PDF at `path`, page by page.
std::vector<PdfLink> pdf_links(const std::string& path);

// Every path page `page` (1-based) of the PDF at `path` fills, as the list of
// its construction operators ("m", "l", "c", "re", "h").
std::vector<std::vector<std::string>> filled_paths(const std::string& path, int page);

}  // namespace kelmotra::testing_support
