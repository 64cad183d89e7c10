/*
 * Opens files for output, either writing a whole string and closing the file or handing the open
 * descriptor to the caller.
 */
#include "report/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "run/failure.h"

namespace kelmotra {

void write_file(const std::string& path, const std::string& bytes) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw Failure(system_error_text("cannot write " + path, errno));
  const char* p = bytes.data();
  size_t left = bytes.size();
  // write may take fewer bytes than asked, so each pass continues after the last byte taken; an
  // interrupted call is simply repeated.
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      // close may change errno, so the write's error is saved first.
      int err = errno;
      ::close(fd);
      throw Failure(system_error_text("cannot write " + path, err));
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  if (::close(fd) != 0) throw Failure(system_error_text("cannot write " + path, errno));
}

int open_output_file(const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) throw Failure(system_error_text("cannot write " + path, errno));
  return fd;
}

}  // namespace kelmotra
