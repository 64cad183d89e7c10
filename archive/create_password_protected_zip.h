#pragma once

#include <functional>
#include <string>

#include "archive/zip_archive.h"
#include "archive/zip_members.h"

namespace kelmotra {

// Test seams of the archive stage; the run leaves both empty.
struct ArchiveSeams {
  // Runs between the listing and the packing (files that change meanwhile).
  std::function<void()> after_listing;
  // Runs between the writing and the check, with the temporary archive's path
  // (an archive damaged on the disk).
  std::function<void(const std::string& temporary_archive)> before_check;
};

// Packs every folder and regular file below `folder_path` (symbolic links are neither
// followed nor packed) into an archive whose files are encrypted with `password`, and
// puts it at `zip_path`, mode 0600, only once it has been written in full and read
// back on up to `check_threads` threads (verify_encrypted_zip): an earlier archive
// there is replaced whole or not at all. The archive never packs itself, an earlier
// archive at `zip_path`, its temporary files or the work folder's marker. Returns the
// listing of what was packed. Throws Failure naming the cause; nothing is left
// behind then.
FolderListing write_folder_archive(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password, ZipEncryption encryption,
                                   int check_threads, const ArchiveSeams& seams = {});

// The run's archive stage: write_folder_archive, then, only after that has
// succeeded, removes exactly the packed files (remove_packed_files, sparing files
// named like the archive) and logs packed_summary as the run's last line. A failed
// archive throws Failure and removes nothing; a failed removal is only a warning.
void create_password_protected_zip(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password, ZipEncryption encryption,
                                   int check_threads, const ArchiveSeams& seams = {});

// The closing line of a run: "packed {n} files ({size of the files, MiB, one
// decimal} MB) into {zip_path}; loose files removed", or, when fewer than the
// packed files were removed, "; {k} of them kept in the work folder".
std::string packed_summary(const std::vector<ZipMember>& members, size_t removed,
                           const std::string& zip_path);

}  // namespace kelmotra
