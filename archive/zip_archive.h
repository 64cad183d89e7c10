#pragma once

#include <zip.h>

#include <string>
#include <vector>

#include "archive/zip_encryption.h"
#include "archive/zip_members.h"

namespace kelmotra {

// Writes a new archive at `archive_path` (replacing whatever lies there) holding the
// listing's members in order, every file encrypted with `password`, each with the
// mode it has on disk; files already compressed (.png .pdf .zip .gz .jpg) are stored,
// the rest deflated. Files are read through the listing's folder (see member_source).
// Throws Failure naming the archive and the cause (a file that cannot be read or was
// replaced after the listing, a write error, a full disk).
void write_encrypted_zip(const std::string& archive_path, const FolderListing& listing,
                         const std::string& password, ZipEncryption encryption);

// Whether a member of this name is stored as it is rather than deflated: the
// suffixes of formats that are compressed already (any case), as "zip -n" takes them.
bool stored_as_is(const std::string& name);

// The ZIP external attributes of a member with this st_mode, as Info-ZIP's zip
// writes them on Unix: the mode in the upper 16 bits, the MS-DOS folder bit for
// folders and the read-only bit for files without owner write permission.
zip_uint32_t external_attributes(mode_t mode);

}  // namespace kelmotra
