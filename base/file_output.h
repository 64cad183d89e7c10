#pragma once

#include <string>

#include "base/unique_fd.h"

namespace kelmotra {

// Creates the file `name` in the folder open as `folder_fd` anew, mode 0600, and
// returns its open descriptor (write only). Whatever stood at that name (a symbolic
// link, a hard link, a FIFO) is unlinked first and never followed: the file is
// created with O_CREAT|O_EXCL|O_NOFOLLOW. `shown_path` names it in the Failure
// "cannot write {shown_path}: {reason}".
UniqueFd create_private_file(int folder_fd, const std::string& name, const std::string& shown_path);

// create_private_file for a path: its folder is opened with O_NOFOLLOW as well.
UniqueFd create_private_file(const std::string& path);

// A file without a name in `folder` (O_TMPFILE), open for reading and writing,
// mode 0600: no listing shows it and it is gone once closed, even after a kill.
// Throws Failure "cannot write a temporary file in {folder}: {reason}".
UniqueFd create_unnamed_file(const std::string& folder);

// Writes all of `bytes` to `fd` and closes it. Throws Failure "cannot write {path}: ...".
void write_and_close(UniqueFd fd, const std::string& bytes, const std::string& path);

// Creates or replaces the file at `path` with `bytes` exactly, as create_private_file
// does: mode 0600, no link followed. Throws Failure "cannot write {path}: {reason}".
void write_file(const std::string& path, const std::string& bytes);

}  // namespace kelmotra
