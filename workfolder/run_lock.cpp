#include "workfolder/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace kelmotra {

RunLock::RunLock(int folder_fd, const std::string& path) {
  fd_ = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw Failure(system_error_text("cannot open work folder " + path, errno));
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      throw Failure("another kelmotra_run is using work folder " + path +
                    "; try again when it has finished");
    }
    throw Failure(system_error_text("cannot lock work folder " + path, err));
  }
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kelmotra
