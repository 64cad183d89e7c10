/*
 * Creates the work folder when needed and takes a flock on the folder itself, so there is no
 * separate lock file. The lock lasts while the descriptor is open, and the destructor closes it.
 */
#include "run/run_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

#include "run/failure.h"

namespace kelmotra {

RunLock::RunLock(const std::string& work_path) {
  std::error_code ec;
  std::filesystem::create_directories(work_path, ec);
  if (ec) throw Failure("cannot create work folder " + work_path + ": " + ec.message());
  fd_ = ::open(work_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ < 0) throw Failure(system_error_text("cannot open work folder " + work_path, errno));
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // Saved before close can change it. The destructor does not run for a throwing constructor, so
    // the descriptor is closed here.
    int err = errno;
    ::close(fd_);
    fd_ = -1;
    if (err == EWOULDBLOCK) {
      throw Failure("another kelmotra_run is using work folder " + work_path +
                    "; try again when it has finished");
    }
    throw Failure(system_error_text("cannot lock work folder " + work_path, err));
  }
}

RunLock::~RunLock() {
  if (fd_ >= 0) ::close(fd_);
}

}  // namespace kelmotra
