#include "workfolder/work_folder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/file_output.h"
#include "base/folder_entries.h"
#include "base/printable.h"
#include "workfolder/folder_walk.h"

namespace kelmotra {
namespace {

constexpr const char* kMarkerText =
    "This folder is kelmotra_run's work folder: each run packs what lies here into the\n"
    "archive and then removes the packed files. Keep nothing else here.\n";

[[noreturn]] void refuse(const std::string& folder, const std::string& reason) {
  throw Failure("refusing work folder " + folder + ": " + reason);
}

}  // namespace

WorkFolder::WorkFolder(const std::string& configured_path, const std::string& image_name,
                       const std::string& archive_name) {
  WalkedFolder walked = walk_to_folder(configured_path);
  fd_ = std::move(walked.fd);
  path_ = std::move(walked.path);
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
