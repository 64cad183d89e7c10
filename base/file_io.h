#pragma once

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>

#include "base/unique_fd.h"

namespace kelmotra {

// A limit for read_all that reads to the end, however long.
inline constexpr size_t kToTheEnd = std::numeric_limits<size_t>::max();

// Writes all of `bytes` to `fd`, going on after short writes and EINTR. Returns 0,
// or the errno of the write that failed; for callers that must not throw.
int write_all_or_errno(int fd, std::string_view bytes);

// Writes all of `bytes` to `fd` as write_all_or_errno does.
// Throws Failure "cannot write {shown_path}: {reason}".
void write_all(int fd, std::string_view bytes, const std::string& shown_path);

// Closes `fd`, a file just written, where a write error held back by the system
// shows at last. Throws Failure "cannot write {shown_path}: {reason}".
void close_written(UniqueFd fd, const std::string& shown_path);

// Reads `fd` into `data` until `size` bytes have come or the file ends, going on
// after short reads and EINTR; `count` says how many came. Returns 0, or the
// errno of the read that failed; for callers that must not throw.
int read_fully_or_errno(int fd, void* data, size_t size, size_t& count);

// Appends to `out` what `fd` holds up to its end, at most `limit` bytes. Returns
// 0, or the errno of the read that failed (what came before it stays in `out`).
int read_all_or_errno(int fd, size_t limit, std::string& out);

// What `fd` holds up to its end, at most `limit` bytes (a caller that allows n
// bytes asks for n + 1, to tell a longer file).
// Throws Failure "cannot read {shown_path}: {reason}".
std::string read_all(int fd, size_t limit, const std::string& shown_path);

// Writes what `from_fd` holds, from its start to its end, to `to_fd`, 64 KiB at a
// time. Throws Failure "cannot read {from_shown}: ..." or "cannot write {to_shown}: ...".
void copy_from_start(int from_fd, const std::string& from_shown, int to_fd,
                     const std::string& to_shown);

// The whole file at `path`, read to its end (so also a proc or sysfs file, which
// gives no size). Throws Failure "cannot read {shown_path}: {reason}".
std::string read_file(const std::string& path, const std::string& shown_path);

}  // namespace kelmotra
