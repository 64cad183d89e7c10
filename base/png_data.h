#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kelmotra {

// What a PNG's chunks say of it.
struct PngLayout {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  unsigned bit_depth = 0;
  unsigned colour_type = 0;
  bool interlaced = false;
  bool known_methods = false;    // compression and filter method 0, the only ones
  bool palette = false;          // a PLTE or tRNS chunk: colours need decoding
  std::uint64_t idat_bytes = 0;  // all IDAT chunks' data together

  // 8-bit grey or RGB, not interlaced, no palette or transparent colour, the
  // known methods: each row is one filter byte and the pixels' bytes, as a PDF
  // image may hold them.
  bool plain() const;
  // Colour components per pixel of a plain PNG: 1 (grey) or 3 (RGB).
  int colors() const;
  // The bytes the image data of a plain PNG inflate to: height x (1 + bytes per row).
  std::uint64_t inflated_bytes() const;
};

// The largest width or height a PNG may give.
inline constexpr std::uint32_t kMaxPngSide = 1000000;

// Reads the PNG `png` without inflating it: signature, header first (a size of
// 1 to kMaxPngSide each way), every chunk's CRC, IDAT present and not empty,
// IEND. Fills `layout`. Returns "" or the reason the bytes are no sound PNG
// ("not a PNG file", "chunk 33 has a wrong CRC", ...).
std::string read_png_layout(std::string_view png, PngLayout& layout);

// Image data inflating to at most this many bytes are first inflated whole, in
// one buffer and one call (libdeflate: about eight times zlib's stream on a
// graph); larger ones only through zlib's stream in a small buffer.
inline constexpr std::uint64_t kWholeInflateBytes = std::uint64_t{16} * 1024 * 1024;

// Checks the PNG `png` whole: read_png_layout, then for a plain PNG its image
// data: they must be one zlib stream, inflate to exactly inflated_bytes(), and
// every row's filter byte must be 0 to 4. Data of at most `whole_limit` inflated
// bytes are inflated whole first; any others, and any that fail there, through
// zlib's stream in a small buffer, stopped as soon as they exceed what the header
// implies, which finds the reason. Fills `layout`. Returns "" or the reason the
// PNG fails.
std::string check_png_data(std::string_view png, PngLayout& layout,
                           std::uint64_t whole_limit = kWholeInflateBytes);

// Hands `out` the data of each IDAT chunk of `png` in order; `png` has passed
// read_png_layout.
void for_each_idat(std::string_view png, const std::function<void(std::string_view)>& out);

}  // namespace kelmotra
