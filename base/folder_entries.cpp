#include "base/folder_entries.h"

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace kelmotra {

std::vector<std::string> folder_entries(int folder_fd, const std::string& shown_path) {
  // A descriptor of its own: closedir closes it, and its reading position is private.
  int fd = ::openat(folder_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (!dir) {
    int err = errno;
    if (fd >= 0) ::close(fd);
    throw Failure(system_error_text("cannot read folder " + shown_path, err));
  }
  std::vector<std::string> names;
  for (;;) {
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  int err = errno;
  ::closedir(dir);
  if (err != 0) throw Failure(system_error_text("cannot read folder " + shown_path, err));
  return names;
}

int open_folder_at(int folder_fd, const std::string& name) {
  return ::openat(folder_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

int open_folder_below(int root_fd, const std::string& relative) {
  int fd = ::openat(root_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  size_t start = 0;
  while (fd >= 0 && start < relative.size()) {
    size_t slash = relative.find('/', start);
    if (slash == std::string::npos) slash = relative.size();
    int next = open_folder_at(fd, relative.substr(start, slash - start));
    int err = errno;
    ::close(fd);
    errno = err;
    fd = next;
    start = slash + 1;
  }
  return fd;
}

std::string printable(const std::string& text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace kelmotra
