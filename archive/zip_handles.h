#pragma once

#include <zip.h>

#include <memory>
#include <string>

#include "archive/zip_encryption.h"

namespace kelmotra {

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
// An open libzip archive, discarded (never written) when dropped. One thread at a
// time: libzip handles are not shared between threads.
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct MemberClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
// A member opened for reading, closed when dropped.
using MemberFile = std::unique_ptr<zip_file_t, MemberClose>;

// libzip's text for one of its error codes.
std::string zip_error_text(int code);

// Opens the archive at `path` with libzip's `flags`. Throws Failure "{what} {path}:
// {libzip's reason}".
Archive open_archive(const std::string& path, int flags, const std::string& what);

// libzip's encryption method for `encryption`.
zip_uint16_t encryption_method(ZipEncryption encryption);

}  // namespace kelmotra
