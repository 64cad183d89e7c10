#include "workfolder/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

#include "base/file_output.h"
#include "base/failure.h"
#include "base/folder_entries.h"
#include "base/printable.h"
#include "base/paths.h"

namespace kelmotra {
namespace {

constexpr const char* kMarkerText =
    "This folder is kelmotra_run's work folder: each run packs what lies here into the\n"
    "archive and then removes the packed files. Keep nothing else here.\n";

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// Why a folder cannot be trusted, or "" when it can. A parent may also belong to
// root and may be shared when its sticky bit keeps others from renaming our entry.
std::string distrust(const struct stat& st, bool as_parent) {
  if (!S_ISDIR(st.st_mode)) return "not a real folder";
  const uid_t me = ::geteuid();
  if (st.st_uid != me && !(as_parent && st.st_uid == 0)) {
    return "owned by user " + std::to_string(st.st_uid) + ", not by the running user";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(as_parent && (st.st_mode & S_ISVTX) != 0)) {
    return "writable by group or others (mode " + mode_text(st.st_mode) + ")";
  }
  return "";
}

[[noreturn]] void refuse(const std::string& folder, const std::string& reason) {
  throw Failure("refusing work folder " + folder + ": " + reason);
}

void check_parent(const std::string& parent, const std::string& shown) {
  struct stat st {};
  if (::lstat(parent.c_str(), &st) != 0) {
    throw Failure(system_error_text("cannot examine " + parent, errno));
  }
  const std::string reason = distrust(st, true);
  if (!reason.empty()) refuse(shown, "its parent folder " + parent + " is " + reason);
}

// Every folder above the real folder `path` (absolute, no links) must be one that
// only root or the running user can change, so that the path keeps naming the
// same folder.
void check_parents(const std::string& path, const std::string& shown) {
  for (std::string parent = folder_of(path); parent != "/" && parent != ".";
       parent = folder_of(parent)) {
    check_parent(parent, shown);
  }
  check_parent("/", shown);
}

std::string real_path(const std::string& path) {
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) return "";
  return resolved;
}

// Creates the missing folders of `configured` below its nearest existing folder,
// after checking that one; the last folder gets 0700, the ones above it 0755.
void create_missing(const std::string& configured) {
  std::vector<std::string> missing;
  std::filesystem::path existing = std::filesystem::path(configured).lexically_normal();
  if (existing.filename().empty()) existing = existing.parent_path();
  std::string base;
  for (;;) {
    base = real_path(existing.string());
    if (!base.empty()) break;
    if (errno != ENOENT) {
      throw Failure(system_error_text("cannot create work folder " + configured, errno));
    }
    missing.insert(missing.begin(), existing.filename().string());
    existing = existing.parent_path();
  }
  check_parent(base, configured);
  check_parents(base, configured);
  std::string path = base == "/" ? "" : base;
  for (size_t i = 0; i < missing.size(); ++i) {
    path += "/" + missing[i];
    const mode_t mode = i + 1 == missing.size() ? 0700 : 0755;
    if (::mkdir(path.c_str(), mode) == 0) {
      ::chmod(path.c_str(), mode);  // the umask took bits off
    } else if (errno != EEXIST) {
      throw Failure(system_error_text("cannot create work folder " + configured, errno));
    }
  }
}

}  // namespace

WorkFolder::WorkFolder(const std::string& configured_path, const std::string& image_name,
                       const std::string& archive_name) {
  path_ = real_path(configured_path);
  if (path_.empty()) {
    if (errno != ENOENT) {
      throw Failure(system_error_text("cannot create work folder " + configured_path, errno));
    }
    create_missing(configured_path);
    path_ = real_path(configured_path);
    if (path_.empty()) {
      throw Failure(system_error_text("cannot create work folder " + configured_path, errno));
    }
  }
  check_parents(path_, path_);
  fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd_.get() < 0) throw Failure(system_error_text("cannot open work folder " + path_, errno));
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) {
    throw Failure(system_error_text("cannot examine work folder " + path_, errno));
  }
  if (std::string reason = distrust(st, false); !reason.empty()) refuse(path_, reason);
  lock_ = std::make_unique<RunLock>(fd_.get(), path_);

  const std::string image_path = path_ + "/" + image_name;
  struct stat image {};
  bool has_images = ::fstatat(fd_.get(), image_name.c_str(), &image, AT_SYMLINK_NOFOLLOW) == 0;
  if (!has_images && errno != ENOENT) {
    throw Failure(system_error_text("cannot examine image folder " + image_path, errno));
  }
  if (has_images) {
    if (std::string reason = distrust(image, false); !reason.empty()) {
      refuse(path_, "its image folder " + image_path + " is " + reason);
    }
  }

  struct stat marker {};
  const bool marked = ::fstatat(fd_.get(), kWorkFolderMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0 &&
                      S_ISREG(marker.st_mode);
  const std::vector<std::string> names = folder_entries(fd_.get(), path_);
  if (!marked) {
    // What earlier runs leave: the archive, the emptied image folder, a temporary archive.
    for (const std::string& name : names) {
      struct stat entry {};
      bool left_by_runs = false;
      if (::fstatat(fd_.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
        if (name == archive_name || is_temporary_archive(name, archive_name)) {
          left_by_runs = S_ISREG(entry.st_mode);
        } else if (name == image_name && S_ISDIR(entry.st_mode)) {
          const UniqueFd images = open_folder_at(fd_.get(), name);
          left_by_runs = images.get() >= 0 && folder_entries(images.get(), image_path).empty();
        }
      }
      if (!left_by_runs) {
        refuse(path_, std::string("it holds ") + printable(name) + " but no " + kWorkFolderMarker +
                          ", so it is no work folder of earlier runs; point work_path at a "
                          "folder of its own");
      }
    }
    if (::faccessat(fd_.get(), ".", W_OK | X_OK, AT_EACCESS) != 0) {
      throw Failure(system_error_text("cannot write in work folder " + path_, errno));
    }
    write_and_close(
        create_private_file(fd_.get(), kWorkFolderMarker, path_ + "/" + kWorkFolderMarker),
        kMarkerText, path_ + "/" + kWorkFolderMarker);
  }
  for (const std::string& name : names) {
    struct stat entry {};
    if (!is_temporary_archive(name, archive_name) ||
        ::fstatat(fd_.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 ||
        S_ISDIR(entry.st_mode)) {
      continue;
    }
    if (::unlinkat(fd_.get(), name.c_str(), 0) != 0 && errno != ENOENT) {
      throw Failure(system_error_text("cannot remove the temporary archive " + path_ + "/" +
                                          printable(name) + " of a killed run",
                                      errno));
    }
  }
  if (!has_images && ::mkdirat(fd_.get(), image_name.c_str(), 0700) != 0) {
    throw Failure(system_error_text("cannot create image folder " + image_path, errno));
  }
}

void WorkFolder::enter() const {
  if (::fchdir(fd_.get()) != 0) {
    throw Failure(system_error_text("cannot enter work folder " + path_, errno));
  }
  // Fail here, naming the folder, rather than at the first file of a later step.
  if (::access(".", W_OK | X_OK) != 0) {
    throw Failure(system_error_text("cannot write in work folder " + path_, errno));
  }
}

}  // namespace kelmotra
