/*
 * Finds a zip archive's entries straight from its bytes. read_zip_directory locates the end record
 * in the file's tail, loads the directory it points at and decodes the entries in order; a
 * directory it does not accept gives nullopt, not an exception. A caller can then pass an entry to
 * member_data_offset, which reads the local header to find where the data starts. Both use
 * positioned reads and keep no state between calls.
 */
#include "archive/zip_directory.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>

#include "base/failure.h"

namespace kelmotra {
namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50U;
constexpr std::uint32_t kEntrySignature = 0x02014b50U;
constexpr std::uint32_t kLocalSignature = 0x04034b50U;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kEntrySize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kLongestComment = 0xffff;
// Where a field holds this, the 64-bit format gives the value elsewhere.
constexpr std::uint32_t kSee64 = 0xffffffffU;
constexpr std::uint16_t kSee64Count = 0xffffU;

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

// Each byte is widened before its shift: as an int, a top byte of 0x80 or more would not fit once
// shifted by 24.
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

}  // namespace

std::size_t read_up_to(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  std::size_t got = 0;
  while (got < size) {
    const ssize_t n = pread(fd, out + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw Failure(std::strerror(errno));
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

void read_exactly_at(int fd, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  if (read_up_to(fd, offset, out, size) != size) throw Failure("the file ends early");
}

std::optional<std::vector<ZipDirectoryEntry>> read_zip_directory(int fd, std::uint64_t file_size) {
  if (file_size < kEndSize) return std::nullopt;
  const std::uint64_t tail_size = std::min<std::uint64_t>(file_size, kEndSize + kLongestComment);
  std::vector<std::uint8_t> tail(tail_size);
  try {
    read_exactly_at(fd, file_size - tail_size, tail.data(), tail.size());
  } catch (const Failure&) {
    return std::nullopt;
  }
  // The end record is the last one whose comment runs exactly to the file's end.
  std::optional<std::size_t> end;
  // The test decrements first, so the start is one past the last possible place: a 22-byte tail
  // starts at 1 and tries only 0.
  for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
    if (u32(&tail[at]) == kEndSignature && at + kEndSize + u16(&tail[at + 20]) == tail.size()) {
      end = at;
      break;
    }
  }
  if (!end) return std::nullopt;
  const std::uint8_t* record = &tail[*end];
  const std::uint16_t disk = u16(record + 4);
  const std::uint16_t directory_disk = u16(record + 6);
  const std::uint16_t here = u16(record + 8);
  const std::uint16_t count = u16(record + 10);
  const std::uint32_t directory_size = u32(record + 12);
  const std::uint32_t directory_offset = u32(record + 16);
  const std::uint64_t end_offset = file_size - tail_size + *end;
  // Requiring the directory to end exactly where the end record begins also bounds directory_size
  // by the file's size before it is used to allocate. The sum is made in 64 bits so that it cannot
  // wrap.
  if (disk != 0 || directory_disk != 0 || here != count || count == kSee64Count ||
      directory_size == kSee64 || directory_offset == kSee64 ||
      std::uint64_t{directory_offset} + directory_size != end_offset) {
    return std::nullopt;
  }
  std::vector<std::uint8_t> directory(directory_size);
  try {
    read_exactly_at(fd, directory_offset, directory.data(), directory.size());
  } catch (const Failure&) {
    return std::nullopt;
  }
  std::vector<ZipDirectoryEntry> entries;
  entries.reserve(count);
  std::size_t at = 0;
  for (std::uint16_t i = 0; i < count; ++i) {
    // `at` never passes the directory's size, because `variable` is checked below before each
    // step, so this subtraction cannot wrap.
    if (directory.size() - at < kEntrySize) return std::nullopt;
    const std::uint8_t* e = &directory[at];
    if (u32(e) != kEntrySignature) return std::nullopt;
    ZipDirectoryEntry entry;
    entry.flags = u16(e + 8);
    entry.method = u16(e + 10);
    entry.dos_time = u16(e + 12);
    entry.crc = u32(e + 16);
    entry.compressed_size = u32(e + 20);
    entry.size = u32(e + 24);
    entry.header_offset = u32(e + 42);
    // Lengths of the name, extra field and comment after the fixed part: 5, 0 and 0 put the next
    // entry 46 + 5 = 51 bytes on.
    const std::size_t variable = std::size_t{u16(e + 28)} + u16(e + 30) + u16(e + 32);
    // The last test leaves out the local name and extra field, so it is only a lower bound;
    // member_data_offset checks the real start.
    if (u16(e + 34) != 0 || entry.compressed_size == kSee64 || entry.size == kSee64 ||
        entry.header_offset == kSee64 || directory.size() - at - kEntrySize < variable ||
        entry.header_offset + kLocalSize + entry.compressed_size > directory_offset) {
      return std::nullopt;
    }
    entries.push_back(entry);
    at += kEntrySize + variable;
  }
  // Bytes left over mean that the record's count and size disagree.
  if (at != directory.size()) return std::nullopt;
  return entries;
}

std::optional<std::uint64_t> member_data_offset(int fd, const ZipDirectoryEntry& entry,
                                                std::string_view name, std::uint64_t file_size) {
  std::vector<std::uint8_t> header(kLocalSize + name.size());
  if (entry.header_offset > file_size || file_size - entry.header_offset < header.size()) {
    return std::nullopt;
  }
  read_exactly_at(fd, entry.header_offset, header.data(), header.size());
  if (u32(header.data()) != kLocalSignature || u16(&header[26]) != name.size() ||
      std::memcmp(header.data() + kLocalSize, name.data(), name.size()) != 0) {
    return std::nullopt;
  }
  // The extra length comes from the local header, as it may differ from the directory's: a header
  // at 100 with a 5-byte name and 11 extra bytes gives 100 + 30 + 5 + 11 = 146.
  const std::uint64_t data = entry.header_offset + kLocalSize + name.size() + u16(&header[28]);
  if (data > file_size || file_size - data < entry.compressed_size) return std::nullopt;
  return data;
}

}  // namespace kelmotra
