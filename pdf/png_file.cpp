#include "pdf/png_file.h"

#include <sys/stat.h>
#include <zlib.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "base/file_io.h"

namespace kelmotra::pdf {
namespace {

constexpr unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
constexpr std::uint32_t kMaxSide = 1000000;

[[noreturn]] void fail(const ImageFile& file, const std::string& reason) {
  throw Failure("cannot read image " + file.shown + ": " + reason);
}

struct PngStream {
  int fd;
  int error = 0;
};

cairo_status_t read_stream(void* closure, unsigned char* data, unsigned int length) {
  auto* stream = static_cast<PngStream*>(closure);
  size_t count = 0;
  const int err = read_fully_or_errno(stream->fd, data, length, count);
  if (err != 0) stream->error = err;
  return err == 0 && count == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

std::uint32_t big_endian(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

const unsigned char* bytes_of(const std::string& data) {
  return reinterpret_cast<const unsigned char*>(data.data());
}

PngSize size_from_header(const ImageFile& file, const unsigned char* head, size_t count) {
  if (count < 24 || std::memcmp(head, kSignature, 8) != 0 ||
      std::memcmp(head + 12, "IHDR", 4) != 0) {
    fail(file, "not a PNG file");
  }
  PngSize size{big_endian(head + 16), big_endian(head + 20)};
  if (size.width == 0 || size.height == 0 || size.width > kMaxSide || size.height > kMaxSide) {
    fail(file, "the PNG header gives no usable size");
  }
  return size;
}

std::string read_whole(const ImageFile& file, bool no_follow) {
  const UniqueFd fd = open_image(file, no_follow);
  std::string data;
  if (int err = read_all_or_errno(fd.get(), kMaxImageBytes + 1, data); err != 0) {
    fail(file, std::strerror(err));
  }
  if (data.size() > kMaxImageBytes) {
    fail(file, "larger than " + std::to_string(kMaxImageBytes >> 20) + " MB");
  }
  return data;
}

// Walks the chunks of the PNG `data`, checking each one's CRC; calls `idat`
// with each IDAT chunk's data. Returns the facts found.
PngFacts walk_chunks(const ImageFile& file, const std::string& data,
                     const std::function<void(std::string_view)>& idat) {
  PngFacts facts;
  facts.size = size_from_header(file, bytes_of(data), data.size());
  facts.file_bytes = data.size();
  const unsigned char* p = bytes_of(data);
  size_t at = 8;
  bool ended = false;
  bool header = false;
  while (!ended) {
    if (data.size() - at < 12) fail(file, "the PNG ends inside a chunk");
    const std::uint32_t length = big_endian(p + at);
    if (length > data.size() - at - 12) fail(file, "the PNG ends inside a chunk");
    const std::string_view type(data.data() + at + 4, 4);
    const uLong crc = crc32(crc32(0L, Z_NULL, 0), p + at + 4, length + 4);
    if (crc != big_endian(p + at + 8 + length)) {
      fail(file, "chunk " + std::to_string(at) + " has a wrong CRC");
    }
    const unsigned char* body = p + at + 8;
    if (type == "IHDR") {
      if (header || length != 13) fail(file, "the PNG header is malformed");
      header = true;
      const unsigned depth = body[8], colour = body[9], interlace = body[12];
      facts.passes_through = depth == 8 && (colour == 0 || colour == 2) && interlace == 0 &&
                             body[10] == 0 && body[11] == 0;
      facts.colors = colour == 2 ? 3 : 1;
    } else if (type == "IDAT") {
      facts.idat_bytes += length;
      if (idat) idat(std::string_view(data.data() + at + 8, length));
    } else if (type == "IEND") {
      ended = true;
    } else if (type == "PLTE" || type == "tRNS") {
      facts.passes_through = false;  // a palette or a transparent colour needs decoding
    }
    at += 12 + std::size_t{length};
  }
  if (!header) fail(file, "the PNG has no header chunk");
  if (facts.idat_bytes == 0) fail(file, "the PNG has no image data");
  return facts;
}

}  // namespace

UniqueFd open_image(const ImageFile& file, bool no_follow) {
  // Non-blocking so that a FIFO put in an image's place cannot hold the run.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (no_follow ? O_NOFOLLOW : 0);
  UniqueFd fd(::openat(file.folder, file.name.c_str(), flags));
  if (fd.get() < 0) {
    int err = errno;
    fail(file, err == ELOOP && no_follow ? "is a symbolic link" : std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) fail(file, "not a regular file");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

PngSize read_png_size(const ImageFile& file, bool no_follow) {
  const UniqueFd fd = open_image(file, no_follow);
  unsigned char head[24];
  size_t n = 0;
  if (int err = read_fully_or_errno(fd.get(), head, sizeof head, n); err != 0) {
    fail(file, std::strerror(err));
  }
  return size_from_header(file, head, n);
}

PngFacts check_png(const ImageFile& file, bool no_follow) {
  return walk_chunks(file, read_whole(file, no_follow), nullptr);
}

void copy_idat(const ImageFile& file, bool no_follow, const PngFacts& expected,
               const std::function<void(std::string_view)>& out) {
  const std::string data = read_whole(file, no_follow);
  if (data.size() != expected.file_bytes) fail(file, "the file changed while the PDF was written");
  // The header first, so nothing is handed on from a file that changed.
  PngFacts now = walk_chunks(file, data, nullptr);
  if (now.size.width != expected.size.width || now.size.height != expected.size.height ||
      now.colors != expected.colors || now.passes_through != expected.passes_through ||
      now.idat_bytes != expected.idat_bytes) {
    fail(file, "the file changed while the PDF was written");
  }
  walk_chunks(file, data, out);
}

CairoSurface load_png(const ImageFile& file, bool no_follow) {
  const UniqueFd fd = open_image(file, no_follow);
  PngStream stream{fd.get()};
  CairoSurface surface(cairo_image_surface_create_from_png_stream(read_stream, &stream));
  cairo_status_t status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    fail(file, stream.error != 0 ? std::strerror(stream.error) : cairo_status_to_string(status));
  }
  return surface;
}

}  // namespace kelmotra::pdf
