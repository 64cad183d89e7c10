#pragma once

#include <memory>
#include <string>

#include "archive/archive_names.h"
#include "base/unique_fd.h"
#include "workfolder/run_lock.h"

namespace kelmotra {

// The run's work folder: reached once by walking its configured path, checked,
// locked for the run and marked. Only a folder that the run alone controls is used, so that nothing
// found in it can make the run write, pack or remove anything outside it.
class WorkFolder {
 public:
  // Where the folder may lie: on its own (a run for one host), or inside the
  // fleet root of the run that holds that root's lock.
  enum class Place { OnItsOwn, InFleet };

  // Walks `configured_path` name by name (walk_to_folder: missing folders created,
  // links followed only when trusted) and opens the real folder. Refuses (Failure,
  // one line naming the folder and the reason, nothing changed) a folder, or its
  // `image_name` folder, that is not a real folder, is owned by another user or is
  // writable by group or others; a path through a folder that others could change
  // (writable by group or others without the sticky bit, or owned by another
  // user) or through a link of another user; and an
  // unmarked folder holding anything besides `archive_name` and an empty image
  // folder; and, on its own, a folder that is a fleet root or lies inside one.
  // Then takes the run lock, marks the folder, removes temporary archives
  // ".{archive_name}.*" that a killed run left, and creates the image folder (0700).
  WorkFolder(const std::string& configured_path, const std::string& image_name,
             const std::string& archive_name, Place place = Place::OnItsOwn);
  WorkFolder(const WorkFolder&) = delete;
  WorkFolder& operator=(const WorkFolder&) = delete;

  // The real folder: absolute, without links.
  const std::string& path() const { return path_; }
  // The open folder.
  int fd() const { return fd_.get(); }

  // Makes the folder the process's current folder through its descriptor (never
  // by name again) and checks that the run can write there. Throws Failure naming it.
  void enter() const;

 private:
  std::string path_;
  UniqueFd fd_;
  std::unique_ptr<RunLock> lock_;  // after fd_: let go before the folder is closed
};

}  // namespace kelmotra
