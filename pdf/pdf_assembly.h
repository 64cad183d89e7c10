#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "pdf/page_link.h"
#include "pdf/png_file.h"

namespace kelmotra::pdf {

// One picture whose PNG data goes into the PDF as it is: its file, what its
// check found, and its box on page `page` (0-based) in points from the page's
// top-left corner.
struct PassedImage {
  ImageFile file;
  PngFacts facts;
  size_t page = 0;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

// Takes the PDF cairo drew (`drawn`, in memory, each passed image's box left
// empty), adds every image of `images` as a stream holding its PNG's IDAT data
// unchanged (/FlateDecode with PNG predictors), drawn in its box, adds every
// link of `links` as a link annotation whose /Dest names its target page and
// place, sets the viewer's settings (outline open, language zh-CN) and writes
// the result to `fd`. Throws Failure naming `pdf_path` or the image and the reason.
void assemble_pdf(const std::string& drawn, const std::vector<PassedImage>& images,
                  const std::vector<PageLink>& links, int fd, const std::string& pdf_path);

}  // namespace kelmotra::pdf
