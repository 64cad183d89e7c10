/*
 * Opens image files, measures and digests their bytes, and then either hands on their compressed
 * data or decodes them with cairo. Checking and copying hold the whole file in memory, while
 * decoding streams it from the descriptor; all of them start at open_image. check_png has to come
 * before copy_idat, which demands the size and digest that the check returned. No state or
 * descriptor is kept between calls, so each one opens the file anew.
 */
#include "pdf/png_file.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "base/content_digest.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/png_data.h"

namespace kelmotra::pdf {
namespace {

[[noreturn]] void fail(const ImageFile& file, const std::string& reason) {
  throw Failure("cannot read image " + file.shown + ": " + reason);
}

// Carries the errno of a failed read past cairo, whose callback can return only a status. The
// descriptor is borrowed from load_png, which closes it.
struct PngStream {
  int fd;
  int error = 0;
};

cairo_status_t read_stream(void* closure, unsigned char* data, unsigned int length) {
  auto* stream = static_cast<PngStream*>(closure);
  size_t count = 0;
  const int err = read_fully_or_errno(stream->fd, data, length, count);
  if (err != 0) stream->error = err;
  // cairo needs exactly `length` bytes, so an early end of file fails too; `error` then stays 0
  // and load_png reports cairo's own text.
  return err == 0 && count == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
}

// The facts of `data` as read_png_layout finds them; fails on a chunk fault.
PngFacts facts_of(const ImageFile& file, const std::string& data, PngLayout& layout) {
  if (std::string fault = read_png_layout(data, layout); !fault.empty()) fail(file, fault);
  PngFacts facts;
  facts.size = {layout.width, layout.height};
  facts.passes_through = layout.plain();
  facts.colors = layout.colors();
  facts.idat_bytes = layout.idat_bytes;
  facts.file_bytes = data.size();
  return facts;
}

std::string read_whole(const ImageFile& file, bool no_follow) {
  const UniqueFd fd = open_image(file, no_follow);
  std::string data;
  // Asking for one byte over the limit tells a file of exactly 67108864 bytes, which is accepted,
  // from a larger one.
  if (int err = read_all_or_errno(fd.get(), kMaxImageBytes + 1, data); err != 0) {
    fail(file, std::strerror(err));
  }
  if (data.size() > kMaxImageBytes) {
    fail(file, "larger than " + std::to_string(kMaxImageBytes >> 20) + " MB");
  }
  return data;
}

}  // namespace

UniqueFd open_image(const ImageFile& file, bool no_follow) {
  // Non-blocking so that a FIFO put in an image's place cannot hold the run.
  int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY | (no_follow ? O_NOFOLLOW : 0);
  UniqueFd fd(::openat(file.folder, file.name.c_str(), flags));
  if (fd.get() < 0) {
    int err = errno;
    // Without no_follow, ELOOP means too many links in the path, so the system's text is used.
    fail(file, err == ELOOP && no_follow ? "is a symbolic link" : std::strerror(err));
  }
  struct stat st {};
  // Tests the open descriptor rather than the name, so the answer concerns the very file that will
  // be read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) fail(file, "not a regular file");
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  return fd;
}

PngFacts check_png(const ImageFile& file, bool no_follow, const std::string& checked_digest) {
  const std::string data = read_whole(file, no_follow);
  PngLayout layout;
  PngFacts facts = facts_of(file, data, layout);
  if (checked_digest.empty()) {
    facts.digest = content_digest(data);
    if (facts.passes_through) {
      // A fault here does not throw: it only turns passes_through off, and the caller can still
      // have cairo decode the file.
      facts.data_fault = check_png_data(data, layout);
      facts.passes_through = facts.data_fault.empty();
    }
    return facts;
  }
  // Data that pass through are compared while they are copied (copy_idat); any
  // others, which cairo decodes, here.
  facts.digest = checked_digest;
  if (!facts.passes_through && content_digest(data) != checked_digest) {
    fail(file, "the file changed after it was checked");
  }
  return facts;
}

void copy_idat(const ImageFile& file, bool no_follow, const PngFacts& expected,
               const std::function<void(std::string_view)>& out) {
  const std::string data = read_whole(file, no_follow);
  // Compared before anything is handed on, so nothing comes from a file that changed.
  if (data.size() != expected.file_bytes || content_digest(data) != expected.digest) {
    fail(file, "the file changed after it was checked");
  }
  for_each_idat(data, out);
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
