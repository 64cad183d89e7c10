/*
 * Creates output files that are always new ones, then fills and closes them. write_file opens the
 * parent folder, creates the file relative to that descriptor and passes it to write_and_close, so
 * an error at any of these steps, closing included, surfaces as a Failure.
 */
#include "base/file_output.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/failure.h"
#include "base/file_io.h"
#include "base/paths.h"

namespace kelmotra {

UniqueFd create_private_file(int folder_fd, const std::string& name,
                             const std::string& shown_path) {
  // Removing first replaces a link instead of following it, drops any other name
  // of the old file, and lets the new file get 0600 whatever the old one had.
  if (::unlinkat(folder_fd, name.c_str(), 0) != 0 && errno != ENOENT) {
    throw Failure(system_error_text("cannot write " + shown_path, errno));
  }
  // If the name is taken again after the unlink, O_EXCL makes this fail with EEXIST instead of
  // opening what stands there.
  UniqueFd fd(::openat(folder_fd, name.c_str(),
                       O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (fd.get() < 0) throw Failure(system_error_text("cannot write " + shown_path, errno));
  return fd;
}

UniqueFd create_private_file(const std::string& path) {
  // Unlink and create both go through this one descriptor, so they act on the same folder even if
  // its path changes in between.
  const UniqueFd folder(
      ::open(folder_of(path).c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) throw Failure(system_error_text("cannot write " + path, errno));
  return create_private_file(folder.get(), name_of(path), path);
}

UniqueFd create_unnamed_file(const std::string& folder) {
  // O_TMPFILE needs support from the file system; without it the call fails, with no named file as
  // a fallback.
  UniqueFd fd(::open(folder.c_str(), O_RDWR | O_TMPFILE | O_CLOEXEC, 0600));
  if (fd.get() < 0) {
    throw Failure(system_error_text("cannot write a temporary file in " + folder, errno));
  }
  return fd;
}

void write_and_close(UniqueFd fd, const std::string& bytes, const std::string& path) {
  write_all(fd.get(), bytes, path);
  close_written(std::move(fd), path);
}

void write_file(const std::string& path, const std::string& bytes) {
  write_and_close(create_private_file(path), bytes, path);
}

}  // namespace kelmotra
