#pragma once

#include <sys/types.h>

#include <ctime>
#include <string>
#include <vector>

namespace kelmotra {

// One entry of the archive: a folder ("name/") or a regular file read from `source_path`.
struct ZipMember {
  std::string name;         // name inside the archive; folders end with "/"
  std::string source_path;  // the file or folder on disk
  bool is_folder = false;
  std::time_t mtime = 0;  // modification time of the source
};

// Identifies one file on disk, so that a file can be left out whatever path names it.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
};

// The archive name prefix of `folder_path` as the zip tool forms it from an absolute
// folder: leading "/" dropped, repeated "/" collapsed, no trailing "/" ("/opt/x/" -> "opt/x").
std::string zip_name_prefix(const std::string& folder_path);

// The folder itself and everything below it that is a folder or a regular file, depth
// first in the operating system's listing order. Symbolic links are neither followed
// nor listed; other special files are left out, and so is every file in `skip`.
// Throws Failure when the folder or one of its sub-folders cannot be read.
std::vector<ZipMember> list_zip_members(const std::string& folder_path,
                                        const std::vector<FileId>& skip);

}  // namespace kelmotra
