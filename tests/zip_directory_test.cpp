/*
 * Checks the ZIP directory reader against an encrypted archive that the fixture builds anew for
 * each test. One test walks the entries beside libzip's, follows each through its local header to
 * its data and deciphers the stored ones. The other overwrites bytes at known places in a good
 * archive, or cuts it short, and expects a directory or none. Both reach the reader through one
 * helper, which passes it a descriptor and the file's size.
 */
#include "archive/zip_directory.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <zip.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "archive/pkware_cipher.h"
#include "archive/zip_archive.h"
#include "archive/zip_members.h"
#include "archive_helpers.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_text;

constexpr char kPassword[] = "58203716";

// The same seed gives the same bytes on every run, and random bytes do not shrink under deflate.
std::string noise(size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator() & 0xff);
  return out;
}

std::optional<std::vector<ZipDirectoryEntry>> directory_of(const std::string& path) {
  const UniqueFd fd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
  EXPECT_GE(fd.get(), 0) << path;
  return read_zip_directory(fd.get(), fs::file_size(path));
}

// An archive of stored and deflated files, an empty file, a Chinese name and a
// folder, written as the archive stage writes it.
class ZipDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    work_ = scratch_.path() + "/work";
    write_text(work_ + "/images/cpu-0.png", noise(70000, 1));  // stored, over one read
    write_text(work_ + "/images/empty.png", "");
    write_text(work_ + "/REPORT.md", std::string(5000, 'r'));  // deflated
    write_text(work_ + "/系统报告.pdf", noise(300, 2));
    zip_ = scratch_.path() + "/out.zip";
    write_encrypted_zip(zip_, list_zip_members(work_, {}), kPassword,
                        ZipEncryption::TraditionalPkware);
  }

  TempFolder scratch_{"zipdir"};
  std::string work_;
  std::string zip_;
};

// Every entry agrees with libzip's view of it, its local header leads to its data,
// and the stored members decipher to their files' bytes.
TEST_F(ZipDirectoryTest, AgreesWithLibzipAndLeadsToEachMembersData) {
  const std::optional<std::vector<ZipDirectoryEntry>> entries = directory_of(zip_);
  ASSERT_TRUE(entries.has_value());
  int error = 0;
  zip_t* archive = zip_open(zip_.c_str(), ZIP_RDONLY, &error);
  ASSERT_NE(archive, nullptr);
  ASSERT_EQ(static_cast<zip_int64_t>(entries->size()), zip_get_num_entries(archive, 0));
  const UniqueFd fd(open(zip_.c_str(), O_RDONLY | O_CLOEXEC));
  const std::uint64_t size = fs::file_size(zip_);
  int deciphered = 0;
  for (size_t i = 0; i < entries->size(); ++i) {
    zip_stat_t st;
    ASSERT_EQ(zip_stat_index(archive, i, ZIP_FL_ENC_RAW, &st), 0);
    SCOPED_TRACE(st.name);
    const ZipDirectoryEntry& entry = (*entries)[i];
    EXPECT_EQ(entry.compressed_size, st.comp_size);
    EXPECT_EQ(entry.size, st.size);
    EXPECT_EQ(entry.crc, st.crc);
    EXPECT_EQ(entry.method, st.comp_method);
    // Bit 0 of a ZIP entry's flags marks it as encrypted.
    EXPECT_EQ((entry.flags & 1U) != 0, st.encryption_method != ZIP_EM_NONE);
    const std::optional<std::uint64_t> data = member_data_offset(fd.get(), entry, st.name, size);
    ASSERT_TRUE(data.has_value());
    // One byte more in the name must be refused: the local header has to carry exactly the name
    // asked for.
    EXPECT_FALSE(member_data_offset(fd.get(), entry, std::string(st.name) + "x", size));
    if (st.comp_method != ZIP_CM_STORE || st.encryption_method != ZIP_EM_TRAD_PKWARE) continue;
    // The compressed size counts the encryption header too, so even empty.png has
    // kPkwareHeaderSize bytes to read.
    std::vector<std::uint8_t> bytes(entry.compressed_size);
    read_exactly_at(fd.get(), *data, bytes.data(), bytes.size());
    PkwareCipher decipher(kPassword);
    // The header must pass through the cipher as well, since each deciphered byte changes the keys
    // for the next; it is left out only in the comparison.
    decipher.decipher(bytes.data(), bytes.size());
    const std::string name = st.name;
    // Drops everything up to and including "/work/" (6 characters), which leaves a path under
    // work_ such as "images/cpu-0.png".
    const std::string source = work_ + "/" + name.substr(name.find("/work/") + 6);
    EXPECT_EQ(std::string(bytes.begin() + kPkwareHeaderSize, bytes.end()), read_bytes(source));
    ++deciphered;
  }
  zip_discard(archive);
  EXPECT_EQ(deciphered, 3);  // cpu-0.png, empty.png and the PDF
}

// Archives this reader does not read, and damaged ones, give no directory, and
// never a read outside the file (the sanitizer builds run this too); an archive
// comment is read past.
TEST_F(ZipDirectoryTest, DamagedOrOtherArchivesGiveNoDirectory) {
  const std::string good = read_bytes(zip_);
  const size_t end = good.rfind(std::string("PK\x05\x06", 4));
  ASSERT_NE(end, std::string::npos);
  const size_t directory = good.find(std::string("PK\x01\x02", 4));
  // Overwrites bytes in a copy without changing its length, so every other offset in the archive
  // still holds.
  const auto patched = [&](size_t at, const std::string& bytes) {
    std::string out = good;
    out.replace(at, bytes.size(), bytes);
    return out;
  };
  struct Row {
    std::string name;
    std::string bytes;
    bool readable;
  };
  // In the end record, offset 10 holds the total entry count, 16 the directory's offset and 20 the
  // comment's length; in a directory entry, 28 holds the name's length and 42 the local header's
  // offset. Numbers are little-endian, so 00 00 00 7f reads as 0x7f000000, far beyond this file.
  // Bytes containing a NUL need the explicit length, or the string would end there.
  const std::vector<Row> rows = {
      {"as written", good, true},
      {"with an archive comment", patched(end + 20, std::string("\x05\x00", 2)) + "notes", true},
      {"bytes after the end record", good + "tail", false},
      {"64-bit entry count", patched(end + 10, "\xff\xff"), false},
      {"directory past its end record", patched(end + 16, std::string("\x00\x00\x00\x7f", 4)),
       false},
      {"entry's header past the directory",
       patched(directory + 42, std::string("\x00\x00\x00\x7f", 4)), false},
      {"entry's name longer than the directory", patched(directory + 28, "\xff\xff"), false},
      {"no end record", good.substr(0, end), false},
      {"empty file", "", false},
      {"noise", noise(5000, 3), false},
  };
  for (const Row& row : rows) {
    const std::string path = scratch_.path() + "/row.zip";
    write_text(path, row.bytes);
    EXPECT_EQ(directory_of(path).has_value(), row.readable) << row.name;
  }
  // Cut anywhere, the archive loses its end record.
  for (size_t cut = 0; cut < good.size(); cut += good.size() < 2000 ? 1 : 37) {
    // With 70000 bytes of noise inside, the archive is well over 2000 bytes, so the cuts fall at
    // 0, 37, 74 and so on.
    const std::string path = scratch_.path() + "/cut.zip";
    write_text(path, good.substr(0, cut));
    EXPECT_FALSE(directory_of(path).has_value()) << "cut at " << cut;
  }
}

}  // namespace
}  // namespace kelmotra
