#pragma once

#include <string>

#include "report/zip_archive.h"

namespace kelmotra {

// Packs every folder and regular file below `folder_path` (symbolic links are neither
// followed nor packed) into an archive whose files are encrypted with `password`, and
// puts it at `zip_path` only once it has been written in full and read back: an earlier
// archive there is replaced whole or not at all. The archive never packs itself nor its
// temporary file. Throws Failure naming the cause; nothing is left behind then.
void write_folder_archive(const std::string& folder_path, const std::string& zip_path,
                          const std::string& password, ZipEncryption encryption);

// The run's archive stage: write_folder_archive with the zip_encryption setting, then,
// only after that has succeeded, removes every regular file below the folder not named
// like the zipfile setting, and waits for the removal. A failed archive throws Failure
// and removes nothing; a failed removal is only a warning.
void create_password_protected_zip(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password);

}  // namespace kelmotra
