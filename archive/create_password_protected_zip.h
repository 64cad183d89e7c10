#pragma once

#include <functional>
#include <string>

#include "archive/zip_archive.h"

namespace kelmotra {

// Packs every folder and regular file below `folder_path` (symbolic links are neither
// followed nor packed) into an archive whose files are encrypted with `password`, and
// puts it at `zip_path`, mode 0600, only once it has been written in full and read
// back: an earlier archive there is replaced whole or not at all. The archive never
// packs itself, an earlier archive at `zip_path`, its temporary files or the work
// folder's marker. `after_listing` runs between listing and packing (a test seam for
// files that change meanwhile). Returns the listing of what was packed. Throws
// Failure naming the cause; nothing is left behind then.
FolderListing write_folder_archive(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password, ZipEncryption encryption,
                                   const std::function<void()>& after_listing = {});

// The run's archive stage: write_folder_archive, then, only after that has
// succeeded, removes exactly the packed files (remove_packed_files, sparing files
// named like the archive) and logs packed_summary as the run's last line. A failed
// archive throws Failure and removes nothing; a failed removal is only a warning.
void create_password_protected_zip(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password, ZipEncryption encryption);

// The closing line of a run: "packed {n} files ({size of the files, MiB, one
// decimal} MB) into {zip_path}; loose files removed", or, when fewer than the
// packed files were removed, "; {k} of them kept in the work folder".
std::string packed_summary(const std::vector<ZipMember>& members, size_t removed,
                           const std::string& zip_path);

}  // namespace kelmotra
