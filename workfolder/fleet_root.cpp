/*
 * Opens the folder that holds a fleet run's work folders and settles whether it may serve as one.
 * The constructor walks to it and refuses it when distrust gives a reason, when it lies inside
 * another fleet root, when it is a single host's work folder, or when it holds other things
 * without the marker. An empty folder is adopted by writing the marker, and the mode ends as 0700.
 * The path methods only build names and create nothing.
 */
#include "workfolder/fleet_root.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <utility>

#include "archive/archive_names.h"
#include "base/failure.h"
#include "base/file_output.h"
#include "base/folder_entries.h"
#include "base/paths.h"
#include "base/printable.h"
#include "workfolder/folder_walk.h"

namespace kelmotra {
namespace {

constexpr const char* kMarkerText =
    "This folder is the root of kelmotra_run's fleet run: hosts/ holds a work folder per\n"
    "host, overview/ the overview's. Keep nothing else here.\n";

[[noreturn]] void refuse(const std::string& folder, const std::string& reason) {
  throw Failure("refusing fleet folder " + folder + ": " + reason);
}

bool holds_file(int fd, const char* name) {
  struct stat st {};
  return ::fstatat(fd, name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string enclosing_fleet_root(const std::string& real_path) {
  std::string folder = real_path;
  for (;;) {
    struct stat marker {};
    // For "/" the prefix is dropped, giving one slash before the marker's name instead of two. The
    // climb ends at "/", so real_path must be absolute.
    const std::string marker_path = (folder == "/" ? "" : folder) + "/" + kFleetMarker;
    if (::fstatat(AT_FDCWD, marker_path.c_str(), &marker, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(marker.st_mode)) {
      return folder;
    }
    if (folder == "/") return "";
    folder = folder_of(folder);
  }
}

FleetRoot::FleetRoot(const std::string& configured_path) {
  WalkedFolder walked = walk_to_folder(configured_path);
  fd_ = std::move(walked.fd);
  path_ = std::move(walked.path);
  struct stat st {};
  if (::fstat(fd_.get(), &st) != 0) {
    throw Failure(system_error_text("cannot examine fleet folder " + path_, errno));
  }
  if (std::string reason = distrust(st, false); !reason.empty()) refuse(path_, reason);
  // The search starts at the parent, since this folder may rightly hold a marker of its own from
  // an earlier run.
  if (path_ != "/") {
    if (const std::string outer = enclosing_fleet_root(folder_of(path_)); !outer.empty()) {
      refuse(path_, "it lies inside the fleet run's root " + outer);
    }
  }
  lock_ = std::make_unique<RunLock>(fd_.get(), path_);
  if (holds_file(fd_.get(), kWorkFolderMarker)) {
    refuse(path_, std::string("it is the work folder of a run for one host (it holds ") +
                      kWorkFolderMarker + "); point work_path at a folder of its own");
  }
  if (!holds_file(fd_.get(), kFleetMarker)) {
    // refuse never returns, so the first entry found ends the start; an empty folder skips the
    // loop and gets its marker.
    for (const std::string& name : folder_entries(fd_.get(), path_)) {
      refuse(path_, "it holds " + printable(name) + " but no " + kFleetMarker +
                        ", so it is no fleet folder of earlier runs; point work_path at a "
                        "folder of its own");
    }
    const std::string marker_path = path_ + "/" + kFleetMarker;
    write_and_close(create_private_file(fd_.get(), kFleetMarker, marker_path), kMarkerText,
                    marker_path);
  }
  // The mask takes in the setuid, setgid and sticky bits: 02700 is changed, while a plain 0700
  // needs no call.
  if ((st.st_mode & 07777) != 0700 && ::fchmod(fd_.get(), 0700) != 0) {
    throw Failure(system_error_text("cannot make fleet folder " + path_ + " 0700", errno));
  }
}

std::string FleetRoot::host_path(const std::string& host) const {
  return join_path(join_path(path_, kHostsFolder), host);
}

std::string FleetRoot::overview_path() const { return join_path(path_, kOverviewFolder); }

}  // namespace kelmotra
