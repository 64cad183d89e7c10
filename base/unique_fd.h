#pragma once

#include <dirent.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <utility>

namespace kelmotra {

// An open file descriptor, closed when dropped; -1 holds none.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  ~UniqueFd() { reset(); }
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) {
      reset();
      fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;

  int get() const { return fd_; }
  // Gives the descriptor up without closing it.
  int release() { return std::exchange(fd_, -1); }
  // Closes the held descriptor, if any; errno stays as the last failed call left it.
  void reset() {
    const int saved = errno;
    static_cast<void>(close_or_errno());
    errno = saved;
  }
  // Closes the held descriptor, if any, and returns 0, or the errno of a failed
  // close (where a written file's delayed write error shows). Holds none after.
  int close_or_errno() {
    if (fd_ < 0) return 0;
    return ::close(std::exchange(fd_, -1)) == 0 ? 0 : errno;
  }

 private:
  int fd_ = -1;
};

// Closes a folder stream and its descriptor.
struct FolderStreamCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};

// An open folder stream (opendir, fdopendir), closed when dropped.
using UniqueDir = std::unique_ptr<DIR, FolderStreamCloser>;

}  // namespace kelmotra
