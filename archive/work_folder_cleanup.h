#pragma once

#include <cstddef>
#include <string>

#include "archive/zip_members.h"

namespace kelmotra {

// Removes exactly the files of `listing` that were packed, each by its name relative
// to its folder (reached from the listing's open folder, no link followed), and only
// while that name still holds the listed file (same device and inode). Files named
// `spared_name` stay wherever they lie, and so does everything not listed: folders,
// links, files written since the listing, the archive. A file that cannot be removed
// is a warning on standard error (the archive is complete). Returns the files removed.
size_t remove_packed_files(const FolderListing& listing, const std::string& spared_name);

}  // namespace kelmotra
