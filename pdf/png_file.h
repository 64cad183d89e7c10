#pragma once

#include <cairo.h>

#include <cstdint>
#include <string>

#include "base/unique_fd.h"
#include "pdf/handles.h"

namespace kelmotra::pdf {

// A PNG's size in pixels as its header (IHDR) gives it.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Opens the regular file at `path` for reading; with `no_follow` a symbolic link
// in the last component is refused. Throws Failure "cannot read image {path}: {reason}".
UniqueFd open_image(const std::string& path, bool no_follow);

// Reads the PNG signature and header of the file at `path`, not its pixels.
// Throws Failure "cannot read image {path}: {reason}" for anything but a PNG.
PngSize read_png_size(const std::string& path, bool no_follow);

// Decodes the PNG at `path` into an image surface.
// Throws Failure "cannot read image {path}: {reason}" when it cannot.
CairoSurface load_png(const std::string& path, bool no_follow);

}  // namespace kelmotra::pdf
