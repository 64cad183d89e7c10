/*
 * Brings the logo into the report's image folder in two stages. The source is first checked and
 * read whole into memory, so a logo that cannot be read costs a warning and nullopt, and no folder
 * or file is created. Only then is the folder made and opened, and the bytes written through its
 * descriptor; a failure from there on throws Failure.
 */
#include "report/report_logo.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>

#include "base/failure.h"
#include "base/file_io.h"
#include "base/file_output.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/printable.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// Compares explicit ranges, so the answer does not depend on the locale; an empty extension, as in
// "logo.", fails too.
bool is_plain_extension(const std::string& extension) {
  if (extension.empty() || extension.size() > 10) return false;
  for (const char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && !(c >= '0' && c <= '9')) return false;
  }
  return true;
}

// "logo" with the extension of the last component of `logo_path`; a component
// whose only dots lead it has none.
std::string copy_name(const std::string& logo_path) {
  const std::string name = name_of(logo_path);
  const size_t dot = name.rfind('.');
  const size_t first = name.find_first_not_of('.');
  // For ".png" the last dot (0) lies before the first other character (1), so it is no extension;
  // for "a.png" the dot (1) follows it (0).
  if (dot == std::string::npos || first == std::string::npos || dot < first) return "logo";
  const std::string extension = name.substr(dot + 1);
  return is_plain_extension(extension) ? "logo." + extension : "logo";
}

// The logo's bytes, or nullopt with `reason` set: a regular file only, no link
// followed, at most kMaxLogoBytes.
std::optional<std::string> read_logo(const std::string& path, std::string& reason) {
  // Non-blocking, so that a FIFO in the logo's place cannot hold the run.
  const UniqueFd fd(
      ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY));
  if (fd.get() < 0) {
    // With O_NOFOLLOW a link as last component fails with ELOOP, whose system text would speak of
    // too many levels of links.
    reason = errno == ELOOP ? "is a symbolic link" : std::strerror(errno);
    return std::nullopt;
  }
  struct stat st {};
  // Checks the opened descriptor, not the path, so the file tested is the file read.
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    reason = "not a regular file";
    return std::nullopt;
  }
  ::fcntl(fd.get(), F_SETFL, ::fcntl(fd.get(), F_GETFL) & ~O_NONBLOCK);
  std::string bytes;
  // One byte beyond the limit is asked for, so that a file of exactly kMaxLogoBytes passes while a
  // larger one is noticed.
  if (const int err = read_all_or_errno(fd.get(), kMaxLogoBytes + 1, bytes); err != 0) {
    reason = std::strerror(err);
    return std::nullopt;
  }
  if (bytes.size() > kMaxLogoBytes) {
    reason = "larger than " + std::to_string(kMaxLogoBytes >> 20) + " MB";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace

std::optional<std::string> copy_logo(const std::string& logo_path, const std::string& image_folder,
                                     const std::string& image_name) {
  std::string reason;
  const std::optional<std::string> bytes = read_logo(logo_path, reason);
  if (!bytes) {
    Logger("generate_report.logo")
        .warning("cannot read the logo " + printable(logo_path) + ": " + reason +
                 "; the report shows none");
    return std::nullopt;
  }
  const std::string name = copy_name(logo_path);
  const std::string shown = join_path(image_folder, name);
  // EEXIST also covers something other than a folder; O_DIRECTORY in the open below refuses that.
  if (::mkdir(image_folder.c_str(), 0700) != 0 && errno != EEXIST) {
    throw Failure(system_error_text("cannot write " + shown, errno));
  }
  const UniqueFd folder(
      ::open(image_folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (folder.get() < 0) throw Failure(system_error_text("cannot write " + shown, errno));
  write_and_close(create_private_file(folder.get(), name, shown), *bytes, shown);
  return join_path(image_name, name);
}

}  // namespace kelmotra
