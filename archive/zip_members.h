#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace kelmotra {

// One entry of the archive: a folder ("name/") or a regular file, as it was listed.
struct ZipMember {
  std::string name;         // name inside the archive; folders end with "/"
  std::string source_path;  // the file or folder on disk, for messages
  std::string folder;       // a file's folder relative to the packed folder ("" for itself)
  std::string entry;        // a file's name in that folder
  bool is_folder = false;
  std::time_t mtime = 0;  // modification time of the source
  mode_t mode = 0;        // type and permission bits of the source
  dev_t device = 0;       // with `inode`: the file that was listed
  ino_t inode = 0;
  off_t size = 0;
};

// Identifies one file on disk, so that a file can be left out whatever path names it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// The packed folder, open, and what was listed in it. Files are read and removed
// again only through `root` and their folder names, never by a path from "/".
struct FolderListing {
  UniqueFd root;
  std::string path;
  std::vector<ZipMember> members;
};

// The archive name prefix of `folder_path` as the zip tool forms it from an absolute
// folder: leading "/" dropped, repeated "/" collapsed, no trailing "/" ("/opt/x/" -> "opt/x").
std::string zip_name_prefix(const std::string& folder_path);

// Opens `folder_path` and lists the folder itself and everything below it that is a
// folder or a regular file, depth first in the operating system's listing order.
// Symbolic links are neither followed nor listed; other special files are left out,
// and so is every file in `skip`, the work folder's marker, and the temporary
// archives ".{archive_name}.*" directly in the folder. Throws Failure when the
// folder or one of its sub-folders cannot be read.
FolderListing list_zip_members(const std::string& folder_path, const std::vector<FileId>& skip,
                               const std::string& archive_name = "kelmotra.zip");

}  // namespace kelmotra
