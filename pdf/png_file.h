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

// What reading and checking a whole PNG found. `passes_through`: 8-bit grey or
// RGB, not interlaced, no palette or alpha, and its image data sound, so its
// IDAT data can stand in a PDF as they are; `colors` is then 1 or 3.
// `data_fault`: why image data of that kind are not sound ("" when they are, or
// are of another kind). `digest`: content_digest of the bytes checked.
struct PngFacts {
  PngSize size;
  bool passes_through = false;
  int colors = 0;
  std::uint64_t idat_bytes = 0;  // all IDAT chunks' data together
  std::uint64_t file_bytes = 0;
  std::string digest;
  std::string data_fault;
};

// The largest image file read whole; larger ones are refused.
inline constexpr size_t kMaxImageBytes = 64u << 20;

// Opens `file` for reading, a regular file only; with `no_follow` a symbolic link
// in the last component is refused. Throws Failure "cannot read image {shown}: {reason}".
UniqueFd open_image(const ImageFile& file, bool no_follow);

// Reads `file` whole and checks its chunks (read_png_layout). With
// `checked_digest` "", the image data of a PNG that could pass through are
// checked here too (check_png_data), and one that fails does not pass through;
// otherwise the process that drew the file has checked it, and its bytes must
// still have that digest: compared here for a file that does not pass through,
// by copy_idat for one that does. Throws Failure "cannot read image {shown}:
// {reason}" for a file whose chunks fail or whose digest differs.
PngFacts check_png(const ImageFile& file, bool no_follow, const std::string& checked_digest = "");

// Reads `file` again and hands `out` its IDAT chunks' data in order, after
// checking that its bytes still have `expected`'s size and digest.
// Throws Failure "cannot read image {shown}: {reason}" when they do not.
void copy_idat(const ImageFile& file, bool no_follow, const PngFacts& expected,
               const std::function<void(std::string_view)>& out);

// Decodes the PNG `file` into an image surface.
// Throws Failure "cannot read image {shown}: {reason}" when it cannot.
CairoSurface load_png(const ImageFile& file, bool no_follow);

}  // namespace kelmotra::pdf
