#pragma once

#include <zip.h>

#include <string>

#include "archive/zip_members.h"
#include "base/unique_fd.h"

namespace kelmotra {

// A libzip source for the file `member` of the folder open as `root_fd`. Nothing is
// opened until libzip reads the member (in zip_close): then the file is opened by
// name relative to its folder, no link followed, and refused unless it is still the
// listed file (device and inode); it is closed when libzip is done with it, so one
// member file at most is open at a time. The first refusal or read error is put into
// `*failure` ("cannot read {path}: {reason}"), which must outlive the source, as
// must `member`: the source refers to it, one listing for the whole archive.
// Returns nullptr (libzip's error in `archive`) when the source cannot be made.
// Opens the file `member` of the folder open as `root_fd` for reading, by name
// relative to its folder, no link followed. Throws Failure "cannot read {path}:
// {reason}" when it cannot be opened or is no longer the listed file (device and
// inode).
UniqueFd open_listed_file(int root_fd, const ZipMember& member);

zip_source_t* member_source(zip_t* archive, int root_fd, const ZipMember& member,
                            std::string* failure);

}  // namespace kelmotra
