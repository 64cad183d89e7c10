/*
 * Walks a PNG's chunks to check their bounds and CRCs, then, for plain images, proves that the
 * compressed pixel data inflate to the size the header implies. The layout filled by the chunk
 * walk drives all that follows: both row checks divide by its height, so they may run only after
 * read_png_layout has refused a zero size. The one-call check can only accept; when it refuses,
 * the streaming check runs over the same data and its verdict and wording stand.
 */
#include "base/png_data.h"

#include <libdeflate.h>
#include <zlib.h>

#include <cstring>
#include <memory>

namespace kelmotra {
namespace {

constexpr char kSignature[8] = {'\x89', 'P', 'N', 'G', '\r', '\n', '\x1A', '\n'};
// What inflate writes into at a time: an image's rows are never all in memory.
constexpr size_t kInflateBuffer = 16384;

// Reads four bytes, which the caller must know to be there. They go through unsigned char because
// a signed char of 0x80 or above would spread its sign bit over the higher bytes.
std::uint32_t big_endian(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

std::string bytes_text(std::uint64_t count) { return std::to_string(count) + " bytes"; }

// An inflate stream, ended however the check ends.
class Inflater {
 public:
  Inflater() { ok_ = inflateInit(&z_) == Z_OK; }
  ~Inflater() {
    if (ok_) inflateEnd(&z_);
  }
  // zlib's internal state points back at its z_stream, so a copy at another address would not
  // work.
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  bool ok() const { return ok_; }
  z_stream& z() { return z_; }

 private:
  z_stream z_{};
  bool ok_ = false;
};

// Inflates the IDAT data of the plain PNG `png` once, row filter bytes checked
// as they come. Returns "" or the reason.
std::string check_rows(std::string_view png, const PngLayout& layout) {
  const std::uint64_t expected = layout.inflated_bytes();
  // Divides evenly, since expected is height times this: RGB of width 2 and height 3 gives 21
  // bytes, rows of 7, and filter bytes at 0, 7 and 14.
  const std::uint64_t row = expected / layout.height;
  Inflater inflater;
  if (!inflater.ok()) return "cannot inflate its image data: out of memory";
  z_stream& z = inflater.z();
  unsigned char out[kInflateBuffer];
  std::uint64_t produced = 0;
  std::uint64_t next_filter = 0;  // where the next row's filter byte is
  bool ended = false;
  std::string fault;
  // The walk cannot be stopped from in here, so after a fault the remaining chunks are passed over
  // and the first reason is kept.
  for_each_idat(png, [&](std::string_view data) {
    if (!fault.empty() || data.empty()) return;
    if (ended) {
      fault = "its image data go on after their zlib stream ends";
      return;
    }
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    z.avail_in = static_cast<uInt>(data.size());
    // A full output buffer may mean that zlib holds more, so the same input goes on until a call
    // leaves room. If the data ended exactly at the buffer's end, the extra call gives
    // Z_BUF_ERROR, which is no fault.
    do {
      z.next_out = out;
      z.avail_out = sizeof out;
      const int status = inflate(&z, Z_NO_FLUSH);
      if (status != Z_OK && status != Z_STREAM_END && status != Z_BUF_ERROR) {
        fault = std::string("its image data are no sound zlib stream: ") +
                (z.msg != nullptr ? z.msg : "error " + std::to_string(status));
        return;
      }
      const std::uint64_t got = sizeof out - z.avail_out;
      // Keeps produced at or below expected, so the subtraction cannot wrap, and stops oversized
      // data within one buffer.
      if (got > expected - produced) {
        fault =
            "its image data inflate to more than the " + bytes_text(expected) + " its header gives";
        return;
      }
      // next_filter never falls behind produced, so the index stays inside this buffer. With rows
      // of 7, a full first buffer of 16384 bytes leaves it at 16387, which is out[3] of the next
      // one.
      for (; next_filter < produced + got; next_filter += row) {
        const unsigned filter = out[next_filter - produced];
        if (filter > 4) {
          fault = "row " + std::to_string(next_filter / row) + " has filter type " +
                  std::to_string(filter) + " (0 to 4 exist)";
          return;
        }
      }
      produced += got;
      if (status == Z_STREAM_END) {
        ended = true;
        if (z.avail_in > 0) fault = "its image data go on after their zlib stream ends";
        return;
      }
    } while (z.avail_out == 0);
  });
  if (!fault.empty()) return fault;
  if (!ended || produced != expected) {
    return "its image data inflate to " + bytes_text(produced) + (ended ? "" : " and end early") +
           ", not the " + bytes_text(expected) + " its header gives";
  }
  return "";
}

// libdeflate's decompressor, freed however the check ends.
struct DecompressorFree {
  void operator()(libdeflate_decompressor* d) const { libdeflate_free_decompressor(d); }
};

// Whether the IDAT data of the plain PNG `png`, inflated whole in one call, are
// one zlib stream of exactly inflated_bytes() with every row's filter byte 0 to 4
// (what check_rows accepts). A "no" says nothing of the reason.
bool rows_sound_whole(std::string_view png, const PngLayout& layout) {
  const std::uint64_t expected = layout.inflated_bytes();
  const std::uint64_t row = expected / layout.height;
  const std::unique_ptr<libdeflate_decompressor, DecompressorFree> decompressor(
      libdeflate_alloc_decompressor());
  if (!decompressor) return false;
  std::string in;
  // One zlib stream may be split between chunks at any byte, and libdeflate needs it in one piece.
  in.reserve(layout.idat_bytes);
  for_each_idat(png, [&](std::string_view data) { in.append(data); });
  // One byte of room past the expected size, so more data show as no room.
  const auto out = std::make_unique_for_overwrite<unsigned char[]>(expected + 1);
  std::size_t read = 0;
  std::size_t produced = 0;
  // Success alone is not enough: output shorter than the buffer also succeeds, and input left
  // after the stream shows only in read.
  if (libdeflate_zlib_decompress_ex(decompressor.get(), in.data(), in.size(), out.get(),
                                    expected + 1, &read, &produced) != LIBDEFLATE_SUCCESS ||
      read != in.size() || produced != expected) {
    return false;
  }
  for (std::uint64_t at = 0; at < expected; at += row) {
    if (out[at] > 4) return false;
  }
  return true;
}

}  // namespace

bool PngLayout::plain() const {
  return bit_depth == 8 && (colour_type == 0 || colour_type == 2) && !interlaced && !palette &&
         known_methods;
}

int PngLayout::colors() const { return colour_type == 2 ? 3 : 1; }

std::uint64_t PngLayout::inflated_bytes() const {
  // Widened before multiplying: at the largest sides an RGB image needs about 3 * 10^12 bytes, far
  // beyond 32 bits.
  return std::uint64_t{height} * (1 + std::uint64_t{width} * static_cast<unsigned>(colors()));
}

std::string read_png_layout(std::string_view png, PngLayout& layout) {
  layout = PngLayout{};
  // 24 bytes cover the signature, the first chunk's length and type, and the width and height read
  // below at 16 and 20.
  if (png.size() < 24 || std::memcmp(png.data(), kSignature, 8) != 0 ||
      png.substr(12, 4) != "IHDR") {
    return "not a PNG file";
  }
  layout.width = big_endian(png.data() + 16);
  layout.height = big_endian(png.data() + 20);
  if (layout.width == 0 || layout.height == 0 || layout.width > kMaxPngSide ||
      layout.height > kMaxPngSide) {
    return "the PNG header gives no usable size";
  }
  size_t at = 8;
  bool header = false;
  for (bool ended = false; !ended;) {
    // 12 bytes are a chunk's length, type and CRC around an empty body. at never passes the end,
    // so these subtractions cannot wrap.
    if (png.size() - at < 12) return "the PNG ends inside a chunk";
    const std::uint32_t length = big_endian(png.data() + at);
    if (length > png.size() - at - 12) return "the PNG ends inside a chunk";
    const std::string_view type = png.substr(at + 4, 4);
    const auto* typed = reinterpret_cast<const Bytef*>(png.data() + at + 4);
    // The CRC covers the type and the data but not the length field.
    if (crc32(crc32(0L, Z_NULL, 0), typed, length + 4) !=
        big_endian(png.data() + at + 8 + length)) {
      return "chunk " + std::to_string(at) + " has a wrong CRC";
    }
    const char* body = png.data() + at + 8;
    if (type == "IHDR") {
      // The exact length also keeps the reads up to body[12] inside the chunk.
      if (header || length != 13) return "the PNG header is malformed";
      header = true;
      layout.bit_depth = static_cast<unsigned char>(body[8]);
      layout.colour_type = static_cast<unsigned char>(body[9]);
      layout.known_methods = body[10] == 0 && body[11] == 0;
      layout.interlaced = body[12] != 0;
    } else if (type == "IDAT") {
      layout.idat_bytes += length;
    } else if (type == "IEND") {
      ended = true;
    } else if (type == "PLTE" || type == "tRNS") {
      layout.palette = true;
    }
    at += 12 + std::size_t{length};
  }
  if (!header) return "the PNG has no header chunk";
  if (layout.idat_bytes == 0) return "the PNG has no image data";
  return "";
}

std::string check_png_data(std::string_view png, PngLayout& layout, std::uint64_t whole_limit) {
  std::string fault = read_png_layout(png, layout);
  // A PNG that is not plain passes on its chunks alone; its image data are not inflated.
  if (!fault.empty() || !layout.plain()) return fault;
  if (layout.inflated_bytes() <= whole_limit && rows_sound_whole(png, layout)) return "";
  return check_rows(png, layout);
}

void for_each_idat(std::string_view png, const std::function<void(std::string_view)>& out) {
  // Needs at least the 8 signature bytes, or the subtraction would wrap. The views handed out
  // point into png and live no longer than its bytes.
  for (size_t at = 8; png.size() - at >= 12;) {
    const std::uint32_t length = big_endian(png.data() + at);
    if (length > png.size() - at - 12) return;
    const std::string_view type = png.substr(at + 4, 4);
    if (type == "IDAT") out(png.substr(at + 8, length));
    if (type == "IEND") return;
    at += 12 + std::size_t{length};
  }
}

}  // namespace kelmotra
