#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kelmotra {

// One entry of a zip archive's central directory: where its local header is and
// what the directory says of its data.
struct ZipDirectoryEntry {
  std::uint64_t header_offset = 0;  // of its local header, from the archive's start
  std::uint64_t compressed_size = 0;
  std::uint64_t size = 0;
  std::uint32_t crc = 0;
  std::uint16_t flags = 0;   // general purpose bits; bit 0: enciphered
  std::uint16_t method = 0;  // 0: stored, 8: deflated
  std::uint16_t dos_time = 0;
};

// The central directory of the archive open as `fd`, `file_size` bytes long, in
// the archive's order. Reads the end record from the archive's last 64 KiB and the
// directory it points at, each checked against the file's size. Gives nothing for
// an archive in the 64-bit format, split over several files, or whose directory is
// not well formed: its reader then has libzip alone.
std::optional<std::vector<ZipDirectoryEntry>> read_zip_directory(int fd, std::uint64_t file_size);

// Where the data of `entry` begins, from its local header: nothing when that header
// is not a local header named `name`, or the data would run past `file_size`.
// Throws Failure when the header cannot be read.
std::optional<std::uint64_t> member_data_offset(int fd, const ZipDirectoryEntry& entry,
                                                std::string_view name, std::uint64_t file_size);

// Reads up to `size` bytes at `offset` of `fd` into `out`, through short reads and
// interruptions, and returns how many: fewer only where the file ends. Throws
// Failure naming errno's reason.
std::size_t read_up_to(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size);

// Reads `size` bytes at `offset` of `fd` into `out`, as read_up_to. Throws Failure
// "the file ends early" where it ends before.
void read_exactly_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size);

}  // namespace kelmotra
