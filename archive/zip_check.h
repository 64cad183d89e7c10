#pragma once

#include <string>
#include <vector>

#include "archive/zip_encryption.h"
#include "archive/zip_members.h"

namespace kelmotra {

// Reads the archive at `archive_path` back with `password`: it must hold exactly
// `members`, in order, each by its name, each file encrypted as `encryption` says
// and read whole through decryption (so libzip checks its CRC, and AES
// authentication) to the size the archive gives. Up to `threads` threads (at least
// one, at most one per file, and no more than can end it sooner: the files' bytes
// over the largest file's) share the members, largest first, each with its own
// read-only handle on the archive. A fault stops every check of a member after it,
// so the fault reported is the one of the lowest index, as a check in order would
// find it. Throws Failure "archive {path} failed its check: {member}: {reason}".
void verify_encrypted_zip(const std::string& archive_path, const std::vector<ZipMember>& members,
                          const std::string& password, ZipEncryption encryption, int threads);

}  // namespace kelmotra
