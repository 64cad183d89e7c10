#include "settings/settings_file.h"

#include <fcntl.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string_view>

#include "base/failure.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// A read buffer on the stack, zeroed when it goes out of scope: it holds bytes
// of the archive password.
struct ReadBuffer {
  ~ReadBuffer() { ::explicit_bzero(bytes, sizeof bytes); }
  char bytes[8192];
};

// Refuses a file others could have written or that is no plain, small file.
void check_opened_file(const std::string& path, const struct stat& st) {
  auto refuse = [&](const std::string& reason) {
    throw Failure("settings file " + path + ": " + reason);
  };
  if (S_ISDIR(st.st_mode)) {
    throw Failure(system_error_text("cannot read settings file " + path, EISDIR));
  }
  if (!S_ISREG(st.st_mode)) refuse("not a regular file");
  if (st.st_size > kMaxSettingsBytes) refuse("larger than 1 MiB");
  if (st.st_uid != 0 && st.st_uid != ::geteuid()) {
    refuse("owned by user " + std::to_string(st.st_uid) + ", not by root or the running user");
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    refuse("writable by group or others; make it private with chmod 600 " + path);
  }
}

}  // namespace

SettingsText read_settings_file(const std::string& path) {
  // Non-blocking, so that a FIFO in the file's place cannot hang the run before fstat.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) {
    const int error = errno;
    // The installed file is root's alone: another user is told the two ways out.
    const char* hint = error == EACCES
                           ? "; set KELMOTRA_CONFIG to a settings file of your own, or run as root"
                           : "";
    throw Failure(system_error_text("cannot read settings file " + path, error) + hint);
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    throw Failure(system_error_text("cannot read settings file " + path, errno));
  }
  check_opened_file(path, st);

  SettingsText result;
  result.readable_by_others = (st.st_mode & S_IROTH) != 0;
  ReadBuffer buffer;
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.bytes, sizeof buffer.bytes);
    if (n > 0) {
      result.bytes.append(std::string_view(buffer.bytes, static_cast<size_t>(n)));
      // The file may have grown since fstat.
      if (result.bytes.view().size() > static_cast<size_t>(kMaxSettingsBytes)) {
        throw Failure("settings file " + path + ": larger than 1 MiB");
      }
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      throw Failure(system_error_text("cannot read settings file " + path, errno));
    }
  }
  return result;
}

}  // namespace kelmotra
