#include "pdf/png_file.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/failure.h"
#include "base/file_io.h"

namespace kelmotra::pdf {
namespace {

[[noreturn]] void fail(const std::string& path, const std::string& reason) {
  throw Failure("cannot read image " + path + ": " + reason);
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

}  // namespace

UniqueFd open_image(const std::string& path, bool no_follow) {
  // Non-blocking so that a FIFO put in an image's place cannot hold the run.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | (no_follow ? O_NOFOLLOW : 0);
  UniqueFd fd(::open(path.c_str(), flags));
  if (fd.get() < 0) {
    int err = errno;
    fail(path, err == ELOOP && no_follow ? "is a symbolic link" : std::strerror(err));
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) fail(path, "not a regular file");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

PngSize read_png_size(const std::string& path, bool no_follow) {
  const UniqueFd fd = open_image(path, no_follow);
  unsigned char head[24];
  size_t n = 0;
  if (int err = read_fully_or_errno(fd.get(), head, sizeof head, n); err != 0) {
    fail(path, std::strerror(err));
  }
  static const unsigned char kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  if (n < 24 || std::memcmp(head, kSignature, 8) != 0 || std::memcmp(head + 12, "IHDR", 4) != 0) {
    fail(path, "not a PNG file");
  }
  PngSize size{big_endian(head + 16), big_endian(head + 20)};
  if (size.width == 0 || size.height == 0 || size.width > 1000000 || size.height > 1000000) {
    fail(path, "the PNG header gives no usable size");
  }
  return size;
}

CairoSurface load_png(const std::string& path, bool no_follow) {
  const UniqueFd fd = open_image(path, no_follow);
  PngStream stream{fd.get()};
  CairoSurface surface(cairo_image_surface_create_from_png_stream(read_stream, &stream));
  cairo_status_t status = cairo_surface_status(surface.get());
  if (status != CAIRO_STATUS_SUCCESS) {
    fail(path, stream.error != 0 ? std::strerror(stream.error) : cairo_status_to_string(status));
  }
  return surface;
}

}  // namespace kelmotra::pdf
