#pragma once

#include <string>
#include <vector>

#include "report/zip_members.h"

namespace kelmotra {

// How each file member is encrypted: the traditional PKWARE encryption that every
// common tool opens, or WinZip AES-256.
enum class ZipEncryption { TraditionalPkware, Aes256 };

// The encryption named by the zip_encryption setting: "pkware" or "aes256".
// Throws Failure for any other name.
ZipEncryption zip_encryption_named(const std::string& name);

// Writes a new archive at `archive_path` (replacing whatever lies there) holding
// `members` in order, every file encrypted with `password`. Throws Failure naming the
// archive and the cause (a source that cannot be read, a write error, a full disk).
void write_encrypted_zip(const std::string& archive_path, const std::vector<ZipMember>& members,
                         const std::string& password, ZipEncryption encryption);

// Re-opens the archive and reads every member back to its end with `password`, which
// checks each member's CRC (and AES authentication). Throws Failure unless the archive
// holds exactly `members`, in order, each file with the given encryption and intact.
void verify_encrypted_zip(const std::string& archive_path, const std::vector<ZipMember>& members,
                          const std::string& password, ZipEncryption encryption);

}  // namespace kelmotra
