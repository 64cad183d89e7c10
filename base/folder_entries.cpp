/*
 * Lists folders and opens them relative to a descriptor already held, so the path that led there
 * is not resolved again.
 */
#include "base/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace kelmotra {

std::vector<std::string> folder_entries(int folder_fd, const std::string& shown_path) {
  // A descriptor of its own, so that its reading position is private.
  UniqueFd fd(::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  // A failed openat skips fdopendir, so errno still holds its reason for the throw below.
  const UniqueDir dir(fd.get() < 0 ? nullptr : ::fdopendir(fd.get()));
  if (!dir) throw Failure(system_error_text("cannot read folder " + shown_path, errno));
  static_cast<void>(fd.release());  // handed over: the folder stream closes it
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared before each call
    // tells them apart.
    errno = 0;
    struct dirent* entry = ::readdir(dir.get());
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  if (errno != 0) throw Failure(system_error_text("cannot read folder " + shown_path, errno));
  return names;
}

UniqueFd open_folder_at(int folder_fd, const std::string& name) {
  return UniqueFd(
      ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

UniqueFd open_folder_below(int root_fd, const std::string& relative) {
  // A descriptor of its own, so an empty relative still returns a new handle and root_fd stays
  // with the caller.
  UniqueFd fd(::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  size_t start = 0;
  while (fd.get() >= 0 && start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    // The parent stays open until its child has been opened. An empty component, as in "a//b",
    // reaches openat as "" and fails with ENOENT.
    fd = open_folder_at(fd.get(), relative.substr(start, slash - start));  // errno kept
    start = slash + 1;
  }
  return fd;
}

}  // namespace kelmotra
