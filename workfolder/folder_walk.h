#pragma once

#include <sys/stat.h>

#include <string>

#include "base/unique_fd.h"

namespace kelmotra {

// A folder reached by walking its configured path: open, and its real path
// (absolute, no links), every folder of which passed the parent check.
struct WalkedFolder {
  UniqueFd fd;
  std::string path;
};

// Why a folder cannot be trusted, or "" when it can: not a real folder, owned by
// another user, writable by group or others. A parent (`as_parent`) may also
// belong to root and be shared when its sticky bit keeps others from renaming
// our entry.
std::string distrust(const struct stat& st, bool as_parent);

// Walks the absolute `configured` path from "/" one name at a time, never letting
// the system follow a link: each folder looked into must pass the parent check,
// and a symbolic link is followed only when owned by root or the running user
// and, in a sticky folder others may write, by the running user or the folder's
// owner (the kernel's protected_symlinks rule, whatever the kernel's setting).
// Creates missing folders (the last 0700, those above it 0755). Refuses with
// Failure "refusing work folder {configured}: {reason}" naming the folder or
// link at fault, or "cannot create/open work folder {configured}: {reason}".
WalkedFolder walk_to_folder(const std::string& configured);

}  // namespace kelmotra
