/*
 * Turns a configured path into an open, checked and locked folder that a run can work in. The
 * constructor walks to the folder, checks its owner and mode, takes the lock, and only then judges
 * the contents, marks the folder and tidies it; each later step relies on the earlier ones. The
 * helpers reach entries by name relative to the one open descriptor and use the path mainly for
 * messages. Nearly every problem ends in a Failure that names the folder or entry.
 */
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
#include "workfolder/fleet_root.h"
#include "workfolder/folder_walk.h"

namespace kelmotra {
namespace {

constexpr const char* kMarkerText =
    "This folder is kelmotra_run's work folder: each run packs what lies here into the\n"
    "archive and then removes the packed files. Keep nothing else here.\n";

[[noreturn]] void refuse(const std::string& folder, const std::string& reason) {
  throw Failure("refusing work folder " + folder + ": " + reason);
}

// Refuses the opened folder `fd` at `path` when another user could change it.
void check_folder(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    throw Failure(system_error_text("cannot examine work folder " + path, errno));
  }
  // Passing false applies the strict rule: a folder of mode 1777 may be a parent on the walk, but
  // is refused here despite its sticky bit.
  if (std::string reason = distrust(st, false); !reason.empty()) refuse(path, reason);
}

// Whether the image folder `image_name` exists; refuses it when another user
// could change it.
bool check_image_folder(int fd, const std::string& path, const std::string& image_name) {
  const std::string image_path = path + "/" + image_name;
  struct stat image {};
  // A link under the image name is examined as a link, not followed, so distrust reports it as
  // "not a real folder" even if it leads to a good one.
  const bool has_images = ::fstatat(fd, image_name.c_str(), &image, AT_SYMLINK_NOFOLLOW) == 0;
  if (!has_images && errno != ENOENT) {
    throw Failure(system_error_text("cannot examine image folder " + image_path, errno));
  }
  if (has_images) {
    if (std::string reason = distrust(image, false); !reason.empty()) {
      refuse(path, "its image folder " + image_path + " is " + reason);
    }
  }
  return has_images;
}

// Only a regular file counts as the marker, and its text is never read; a link or folder of that
// name leaves the folder unmarked.
bool is_marked(int fd) {
  struct stat marker {};
  return ::fstatat(fd, kWorkFolderMarker, &marker, AT_SYMLINK_NOFOLLOW) == 0 &&
         S_ISREG(marker.st_mode);
}

// Refuses an unmarked folder holding anything but what earlier runs leave: the
// archive, the emptied image folder, a temporary archive.
void refuse_other_data(int fd, const std::string& path, const std::vector<std::string>& names,
                       const std::string& image_name, const std::string& archive_name) {
  for (const std::string& name : names) {
    struct stat entry {};
    // Stays false when the entry cannot be examined, so doubt leads to refusal.
    bool left_by_runs = false;
    if (::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0) {
      if (name == archive_name || is_temporary_archive(name, archive_name)) {
        left_by_runs = S_ISREG(entry.st_mode);
      } else if (name == image_name && S_ISDIR(entry.st_mode)) {
        // An image folder that cannot be opened, or that still holds anything, counts as other
        // data.
        const UniqueFd images = open_folder_at(fd, name);
        left_by_runs =
            images.get() >= 0 && folder_entries(images.get(), path + "/" + image_name).empty();
      }
    }
    if (!left_by_runs) {
      refuse(path, std::string("it holds ") + printable(name) + " but no " + kWorkFolderMarker +
                       ", so it is no work folder of earlier runs; point work_path at a "
                       "folder of its own");
    }
  }
}

void write_marker(int fd, const std::string& path) {
  if (::faccessat(fd, ".", W_OK | X_OK, AT_EACCESS) != 0) {
    throw Failure(system_error_text("cannot write in work folder " + path, errno));
  }
  const std::string marker_path = path + "/" + kWorkFolderMarker;
  write_and_close(create_private_file(fd, kWorkFolderMarker, marker_path), kMarkerText,
                  marker_path);
}

// Removes the temporary archives among `names` that a killed run left.
void remove_temporary_archives(int fd, const std::string& path,
                               const std::vector<std::string>& names,
                               const std::string& archive_name) {
  for (const std::string& name : names) {
    struct stat entry {};
    // Folders are skipped because unlinkat without flags cannot remove them; a link is removed
    // itself, not its target.
    if (!is_temporary_archive(name, archive_name) ||
        ::fstatat(fd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(entry.st_mode)) {
      continue;
    }
    if (::unlinkat(fd, name.c_str(), 0) != 0 && errno != ENOENT) {
      throw Failure(system_error_text("cannot remove the temporary archive " + path + "/" +
                                          printable(name) + " of a killed run",
                                      errno));
    }
  }
}

// An existing entry is an error too: whatever took the name after check_image_folder looked is not
// adopted unchecked.
void create_image_folder(int fd, const std::string& path, const std::string& image_name) {
  if (::mkdirat(fd, image_name.c_str(), 0700) != 0) {
    throw Failure(
        system_error_text("cannot create image folder " + path + "/" + image_name, errno));
  }
}

}  // namespace

WorkFolder::WorkFolder(const std::string& configured_path, const std::string& image_name,
                       const std::string& archive_name, Place place) {
  WalkedFolder walked = walk_to_folder(configured_path);
  fd_ = std::move(walked.fd);
  path_ = std::move(walked.path);
  // The walk checks a folder only when it looks up a further name in it, so the last one reached
  // still needs this check.
  check_folder(fd_.get(), path_);
  if (place == Place::OnItsOwn) {
    if (const std::string root = enclosing_fleet_root(path_); !root.empty()) {
      refuse(path_, root == path_ ? "it is a fleet run's root (it holds " +
                                        std::string(kFleetMarker) + "); point work_path elsewhere"
                                  : "it lies inside the fleet run's root " + root +
                                        "; point work_path at a folder of its own");
    }
  }
  // The lock comes before the listing: otherwise the temporary archive of a run still going could
  // be taken for a leftover and removed.
  lock_ = std::make_unique<RunLock>(fd_.get(), path_);
  const bool has_images = check_image_folder(fd_.get(), path_, image_name);
  const bool marked = is_marked(fd_.get());
  const std::vector<std::string> names = folder_entries(fd_.get(), path_);
  if (!marked) {
    // Must come before write_marker, since a marked folder skips this test on later runs.
    refuse_other_data(fd_.get(), path_, names, image_name, archive_name);
    write_marker(fd_.get(), path_);
  }
  remove_temporary_archives(fd_.get(), path_, names, archive_name);
  if (!has_images) create_image_folder(fd_.get(), path_, image_name);
}

void WorkFolder::enter() const {
  // The change applies to the whole process and stays in force even if the access test below
  // throws.
  if (::fchdir(fd_.get()) != 0) {
    throw Failure(system_error_text("cannot enter work folder " + path_, errno));
  }
  // Fail here, naming the folder, rather than at the first file of a later step.
  if (::access(".", W_OK | X_OK) != 0) {
    throw Failure(system_error_text("cannot write in work folder " + path_, errno));
  }
}

}  // namespace kelmotra
