/*
 * Takes an exclusive flock on the work folder without waiting for another holder.
 */
#include "workfolder/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

#include "base/failure.h"

namespace kelmotra {

// Opening "." anew gives a separate open file description; a dup of `folder_fd` would share its
// lock with the caller's descriptor.
RunLock::RunLock(int folder_fd, const std::string& path)
    : fd_(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
  if (fd_.get() < 0) throw Failure(system_error_text("cannot open work folder " + path, errno));
  while (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    if (errno == EWOULDBLOCK) {
      throw Failure("another kelmotra_run is using work folder " + path +
                    "; try again when it has finished");
    }
    throw Failure(system_error_text("cannot lock work folder " + path, errno));
  }
}

}  // namespace kelmotra
