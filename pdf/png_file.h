#pragma once

#include <cairo.h>
#include <fcntl.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "base/unique_fd.h"
#include "pdf/handles.h"

namespace kelmotra::pdf {

// A PNG's size in pixels as its header (IHDR) gives it.
struct PngSize {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Where one picture's bytes are: `name` below the folder descriptor `folder`
// (AT_FDCWD: `name` is a path); `shown` names the file in messages.
struct ImageFile {
  int folder = AT_FDCWD;
  std::string name;
  std::string shown;
};

// What reading a whole PNG without inflating it found. `passes_through`: 8-bit
// grey or RGB, not interlaced, no palette or alpha, so its IDAT data can stand in
// a PDF as it is; `colors` is then 1 or 3.
struct PngFacts {
  PngSize size;
  bool passes_through = false;
  int colors = 0;
  std::uint64_t idat_bytes = 0;  // all IDAT chunks' data together
  std::uint64_t file_bytes = 0;
};

// The largest image file read whole; larger ones are refused.
inline constexpr size_t kMaxImageBytes = 64u << 20;

// Opens `file` for reading, a regular file only; with `no_follow` a symbolic link
// in the last component is refused. Throws Failure "cannot read image {shown}: {reason}".
UniqueFd open_image(const ImageFile& file, bool no_follow);

// Reads the PNG signature and header of `file`, not its pixels.
// Throws Failure "cannot read image {shown}: {reason}" for anything but a PNG.
PngSize read_png_size(const ImageFile& file, bool no_follow);

// Reads `file` whole and checks it without inflating: signature, every chunk's
// CRC, IHDR, IDAT present and not empty, IEND. Throws Failure "cannot read image
// {shown}: {reason}" for a file that fails any check.
PngFacts check_png(const ImageFile& file, bool no_follow);

// Reads `file` again and hands `out` its IDAT chunks' data in order, after
// checking that its size and header are still those of `expected`.
// Throws Failure "cannot read image {shown}: {reason}" when they are not.
void copy_idat(const ImageFile& file, bool no_follow, const PngFacts& expected,
               const std::function<void(std::string_view)>& out);

// Decodes the PNG `file` into an image surface.
// Throws Failure "cannot read image {shown}: {reason}" when it cannot.
CairoSurface load_png(const ImageFile& file, bool no_follow);

}  // namespace kelmotra::pdf
