#pragma once

#include <cairo.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "pdf/handles.h"
#include "pdf/page_link.h"
#include "pdf/png_file.h"

namespace kelmotra::pdf {

// One picture whose PNG data goes into the PDF as it is: its file and what its
// check found, both held by the caller's pictures until the PDF is assembled
// (one pair of pointers per graph, never a copy). Its box holds the
// placeholder numbered by its place in the list.
struct PassedImage {
  const ImageFile* file = nullptr;
  const PngFacts* facts = nullptr;
};

// A one-pixel image for cairo to paint into the box of passed image `index`:
// cairo writes it as an image object of its own whose data carries the index,
// so the object can be found in the written file and replaced.
CairoSurface placeholder_image(size_t index);

// Completes the PDF that cairo wrote to the file open as `written` (`size`
// bytes, every passed image's box holding its placeholder): appends an update
// that replaces each placeholder with the image of `images` of the same index,
// a stream holding its PNG's IDAT data unchanged (/FlateDecode with PNG
// predictors), read one image at a time, adds every link of `links` as a link
// annotation whose /Dest names its target page and place (the pages that hold
// links are written again with their /Annots), and sets the viewer's settings
// (outline open, language zh-CN). `readable` reads the same file. Nothing is
// held per image beyond the placeholder's object number. Throws Failure naming
// `pdf_path` or the image and the reason.
void assemble_pdf(int written, int readable, std::uint64_t size,
                  const std::vector<PassedImage>& images, const std::vector<PageLink>& links,
                  const std::string& pdf_path);

}  // namespace kelmotra::pdf
