#pragma once

#include <string>
#include <vector>

#include "archive/zip_encryption.h"
#include "archive/zip_members.h"

namespace kelmotra {

// Reads the archive at `archive_path` back with `password`: it must hold exactly
// `members` (listed in the folder open as `root_fd`), in order, each by its name,
// each file encrypted as `encryption` says and read whole through decryption to
// the size and CRC the archive gives (libzip checks the CRC, and AES
// authentication). A stored PKWARE member is checked without libzip, at the
// offset the archive's directory gives (which must agree with libzip's entry):
// its enciphered bytes must be its file's bytes as they are now, enciphered
// (which is what deciphering them would give, found four times faster), and
// their CRC the archive's. Up to `threads` threads (at least
// one, at most one per file, and no more than can end it sooner: the files' bytes
// over the largest file's) share the members, largest first, each with its own
// read-only handle on the archive. A fault stops every check of a member after it,
// so the fault reported is the one of the lowest index, as a check in order would
// find it. Throws Failure "archive {path} failed its check: {member}: {reason}".
void verify_encrypted_zip(const std::string& archive_path, int root_fd,
                          const std::vector<ZipMember>& members, const std::string& password,
                          ZipEncryption encryption, int threads);

}  // namespace kelmotra
