/*
 * Moves whole byte ranges through file descriptors, hiding short transfers and EINTR. Two loops,
 * one around read and one around write, report failure as an errno value; the throwing functions
 * built on them turn that value into a Failure naming the shown path. A read that comes back short
 * of its request means the end of the file, and the chunked loops stop on it.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "base/failure.h"

namespace kelmotra {
namespace {

// What read_all_or_errno asks for at a time.
constexpr size_t kChunk = size_t{64} * 1024;

}  // namespace

int write_all_or_errno(int fd, std::string_view bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      // Interrupted before any byte was written, so p and left still hold and the same call is
      // repeated.
      if (errno == EINTR) continue;
      return errno;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return 0;
}

void write_all(int fd, std::string_view bytes, const std::string& shown_path) {
  if (int err = write_all_or_errno(fd, bytes); err != 0) {
    throw Failure(system_error_text("cannot write " + shown_path, err));
  }
}

void close_written(UniqueFd fd, const std::string& shown_path) {
  if (int err = fd.close_or_errno(); err != 0) {
    throw Failure(system_error_text("cannot write " + shown_path, err));
  }
}

int read_fully_or_errno(int fd, void* data, size_t size, size_t& count) {
  auto* p = static_cast<char*>(data);
  count = 0;
  while (count < size) {
    ssize_t n = ::read(fd, p + count, size - count);
    // The request is above zero here, so 0 can only mean the end of the file.
    if (n == 0) break;
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    count += static_cast<size_t>(n);
  }
  return 0;
}

int read_all_or_errno(int fd, size_t limit, std::string& out) {
  for (;;) {
    // limit is what may still be appended: 100000 gives chunks of 65536 and 34464, then want is 0.
    const size_t want = std::min(limit, kChunk);
    if (want == 0) return 0;
    const size_t before = out.size();
    out.resize(before + want);
    size_t count = 0;
    const int err = read_fully_or_errno(fd, out.data() + before, want, count);
    // Cut back on failure too, so none of resize's zero bytes stay behind the data.
    out.resize(before + count);
    limit -= count;
    if (err != 0 || count < want) return err;
  }
}

std::string read_all(int fd, size_t limit, const std::string& shown_path) {
  std::string bytes;
  if (int err = read_all_or_errno(fd, limit, bytes); err != 0) {
    throw Failure(system_error_text("cannot read " + shown_path, err));
  }
  return bytes;
}

void copy_from_start(int from_fd, const std::string& from_shown, int to_fd,
                     const std::string& to_shown) {
  // from_fd must be seekable; to_fd is written from wherever its position stands.
  if (::lseek(from_fd, 0, SEEK_SET) != 0) {
    throw Failure(system_error_text("cannot read " + from_shown, errno));
  }
  std::vector<char> buffer(kChunk);
  for (;;) {
    size_t count = 0;
    if (int err = read_fully_or_errno(from_fd, buffer.data(), buffer.size(), count); err != 0) {
      throw Failure(system_error_text("cannot read " + from_shown, err));
    }
    write_all(to_fd, std::string_view(buffer.data(), count), to_shown);
    // A file of exactly 65536 bytes takes a second round, which reads and writes nothing.
    if (count < buffer.size()) return;
  }
}

std::string read_file(const std::string& path, const std::string& shown_path) {
  const UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.get() < 0) throw Failure(system_error_text("cannot read " + shown_path, errno));
  return read_all(fd.get(), kToTheEnd, shown_path);
}

}  // namespace kelmotra
