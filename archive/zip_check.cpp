#include "archive/zip_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <exception>
#include <limits>
#include <mutex>
#include <numeric>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "archive/pkware_cipher.h"
#include "archive/zip_directory.h"
#include "archive/zip_handles.h"
#include "archive/zip_member_source.h"
#include "base/failure.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// One check of an archive, shared by its threads: the members in the order they
// are taken (largest first, so that the longest reads start at once) and the fault
// of the lowest rank found so far. Rank 0 is the archive as a whole (it cannot be
// opened, or holds another number of members), rank i + 1 is member i.
class ArchiveCheck {
 public:
  ArchiveCheck(const std::string& archive_path, int root_fd, const std::vector<ZipMember>& members,
               const std::string& password, ZipEncryption encryption)
      : path_(archive_path),
        root_fd_(root_fd),
        members_(members),
        password_(password),
        method_(encryption_method(encryption)),
        what_("archive " + archive_path + " failed its check"),
        order_(members.size()) {
    read_directory();
    std::iota(order_.begin(), order_.end(), size_t{0});
    std::stable_sort(order_.begin(), order_.end(),
                     [&](size_t a, size_t b) { return members[a].size > members[b].size; });
  }

  // The work of one thread: its own handle on the archive, then members taken from
  // the shared order until none is left. Members after a fault are skipped, and a
  // read under way is given up.
  void work() {
    try {
      Archive archive = [this] {
        const std::lock_guard<std::mutex> lock(libzip_times_);
        return open_archive(path_, ZIP_RDONLY | ZIP_CHECKCONS, what_ + ": cannot open");
      }();
      if (zip_set_default_password(archive.get(), password_.c_str()) != 0) {
        throw Failure(what_ + ": " + zip_strerror(archive.get()));
      }
      const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
      if (count < 0 || static_cast<size_t>(count) != members_.size()) {
        throw Failure(what_ + ": it holds " + std::to_string(count) + " members instead of " +
                      std::to_string(members_.size()));
      }
      std::vector<std::uint8_t> buffer(size_t{1} << 17);
      for (size_t taken = next_++; taken < order_.size(); taken = next_++) {
        const size_t index = order_[taken];
        if (pointless(index + 1)) continue;
        try {
          check_member(archive.get(), index, buffer);
        } catch (const std::exception& e) {
          fault(index + 1, e.what());
        }
      }
    } catch (const std::exception& e) {
      fault(0, e.what());
    }
  }

  // Throws the fault of the lowest rank, if one was found.
  void report() const {
    if (lowest_.load() != kNone) throw Failure(message_);
  }

 private:
  static constexpr size_t kNone = std::numeric_limits<size_t>::max();

  // Opens the archive for the reads of its stored PKWARE members and reads its
  // directory. Without either, libzip reads every member.
  void read_directory() {
    if (method_ != ZIP_EM_TRAD_PKWARE) return;
    file_ = UniqueFd(open(path_.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    if (file_.get() < 0 || fstat(file_.get(), &st) != 0) return;
    size_ = static_cast<std::uint64_t>(st.st_size);
    directory_ = read_zip_directory(file_.get(), size_);
  }

  // The directory's entry `index` when it is a stored PKWARE member that agrees
  // with what libzip says of it (`st`), so that it can be read without libzip.
  const ZipDirectoryEntry* stored_pkware_entry(size_t index, const zip_stat_t& st) const {
    if (!directory_ || index >= directory_->size()) return nullptr;
    const ZipDirectoryEntry& entry = (*directory_)[index];
    const bool agrees = st.encryption_method == ZIP_EM_TRAD_PKWARE &&
                        st.comp_method == ZIP_CM_STORE && entry.method == 0 &&
                        (entry.flags & 1U) != 0 && entry.compressed_size == st.comp_size &&
                        entry.size == st.size && entry.crc == st.crc;
    return agrees ? &entry : nullptr;
  }

  // Checks the stored PKWARE member `member` against its file: the header's check
  // byte must match once deciphered (a wrong password fails here), then the data
  // must be the file's bytes enciphered, all of them, with the directory's CRC.
  // libzip would decipher each byte after the one before it and compare the CRC;
  // this gives the same answer with the steps overlapping. Throws Failure with the
  // reason alone.
  void check_stored_pkware(const ZipMember& member, size_t index, const ZipDirectoryEntry& entry,
                           std::vector<std::uint8_t>& buffer) {
    const std::optional<std::uint64_t> start =
        member_data_offset(file_.get(), entry, member.name, size_);
    if (!start) throw Failure("its local header does not match the directory");
    if (entry.compressed_size < kPkwareHeaderSize ||
        entry.compressed_size - kPkwareHeaderSize != entry.size) {
      throw Failure(zip_error_text(ZIP_ER_INCONS));
    }
    const UniqueFd source = open_listed_file(root_fd_, member);
    PkwareCipher cipher(password_);
    std::array<std::uint8_t, kPkwareHeaderSize> header{};
    read_exactly_at(file_.get(), *start, header.data(), header.size());
    cipher.decipher(header.data(), header.size());
    const std::uint8_t check = header.back();
    if (check != entry.crc >> 24 && check != entry.dos_time >> 8) {
      throw Failure(zip_error_text(ZIP_ER_WRONGPASSWD));
    }
    const size_t half = buffer.size() / 2;
    std::uint8_t* enciphered = buffer.data();
    std::uint8_t* plain = buffer.data() + half;
    uLong crc = crc32(0L, Z_NULL, 0);
    std::uint64_t done = 0;
    while (done < entry.size) {
      if (pointless(index + 1)) return;
      const auto n = static_cast<size_t>(std::min<std::uint64_t>(entry.size - done, half));
      read_exactly_at(file_.get(), *start + kPkwareHeaderSize + done, enciphered, n);
      if (read_up_to(source.get(), done, plain, n) != n) throw changed(member);
      if (!cipher.matches(enciphered, plain, n)) throw differs(member);
      crc = crc32(crc, plain, static_cast<uInt>(n));
      done += n;
    }
    std::uint8_t more = 0;
    if (read_up_to(source.get(), done, &more, 1) != 0) throw changed(member);
    if (crc != entry.crc) throw Failure(zip_error_text(ZIP_ER_CRC));
  }

  // Whether a fault of a lower rank than `rank` has been found already.
  bool pointless(size_t rank) const { return rank > lowest_.load(std::memory_order_acquire); }

  void fault(size_t rank, const std::string& message) {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (rank >= lowest_.load()) return;
    message_ = message;
    lowest_.store(rank, std::memory_order_release);
  }

  // Throws Failure naming member `index` when it is not as listed or cannot be
  // read back whole.
  void check_member(zip_t* archive, size_t index, std::vector<std::uint8_t>& buffer) {
    const ZipMember& member = members_[index];
    zip_stat_t st;
    zip_stat_init(&st);
    std::unique_lock<std::mutex> times(libzip_times_);
    if (zip_stat_index(archive, index, ZIP_FL_ENC_RAW, &st) != 0) {
      throw Failure(what_ + ": " + member.name + ": " + zip_strerror(archive));
    }
    if (member.name != st.name) {
      throw Failure(what_ + ": member " + std::to_string(index) + " is " + st.name +
                    " instead of " + member.name);
    }
    if (!member.is_folder && st.encryption_method != method_) {
      throw Failure(what_ + ": " + member.name + " is not encrypted as asked");
    }
    const ZipDirectoryEntry* entry = stored_pkware_entry(index, st);
    MemberFile file(entry != nullptr ? nullptr : zip_fopen_index(archive, index, 0));
    times.unlock();
    if (entry == nullptr && !file) {
      throw Failure(what_ + ": " + member.name + ": " + zip_strerror(archive));
    }
    try {
      if (entry != nullptr) {
        check_stored_pkware(member, index, *entry, buffer);
      } else {
        check_through_libzip(member, index, std::move(file), st.size, buffer);
      }
    } catch (const Failure& e) {
      throw Failure(what_ + ": " + member.name + ": " + e.what());
    }
  }

  // Reads member `index` (`member`, `size` bytes by the archive's account) through
  // libzip, which checks its CRC (and AES authentication), and compares a file's
  // bytes with its file's as they are now. Throws Failure with the reason alone.
  void check_through_libzip(const ZipMember& member, size_t index, MemberFile file,
                            zip_uint64_t size, std::vector<std::uint8_t>& buffer) {
    UniqueFd source;
    if (!member.is_folder) source = open_listed_file(root_fd_, member);
    const size_t half = buffer.size() / 2;
    std::uint8_t* read_back = buffer.data();
    std::uint8_t* plain = buffer.data() + half;
    zip_uint64_t total = 0;
    for (;;) {
      if (pointless(index + 1)) return;
      const zip_int64_t n = zip_fread(file.get(), read_back, half);
      if (n < 0) throw Failure(zip_file_strerror(file.get()));
      if (n == 0) break;
      const auto got = static_cast<size_t>(n);
      if (source.get() >= 0) {
        if (read_up_to(source.get(), total, plain, got) != got) throw changed(member);
        if (std::memcmp(read_back, plain, got) != 0) throw differs(member);
      }
      total += got;
    }
    const int closed = zip_fclose(file.release());  // closed here for the error it may report
    if (closed != 0) throw Failure(zip_error_text(closed));
    if (total != size) {
      throw Failure("it reads back " + std::to_string(total) + " bytes instead of " +
                    std::to_string(size));
    }
    std::uint8_t more = 0;
    if (source.get() >= 0 && read_up_to(source.get(), total, &more, 1) != 0) {
      throw changed(member);
    }
  }

  static Failure changed(const ZipMember& member) {
    return Failure(member.source_path + " changed after it was packed");
  }
  static Failure differs(const ZipMember& member) {
    return Failure("it does not read back as " + member.source_path);
  }

  const std::string& path_;
  const int root_fd_;
  const std::vector<ZipMember>& members_;
  const std::string& password_;
  UniqueFd file_;  // the archive, for reads at offsets shared by the threads
  std::uint64_t size_ = 0;
  std::optional<std::vector<ZipDirectoryEntry>> directory_;
  const zip_uint16_t method_;
  const std::string what_;
  std::vector<size_t> order_;
  std::atomic<size_t> next_{0};
  std::atomic<size_t> lowest_{kNone};
  std::mutex mutex_;
  std::string message_;  // the fault of rank lowest_, written under mutex_
  // libzip turns each entry's DOS time into a time_t with mktime, which sets
  // glibc's time zone state: the opens, stats and member opens that may do so
  // take turns, so no two threads are in mktime at once.
  std::mutex libzip_times_;
};

// How many threads can end the check sooner: the largest member is read by one
// thread from start to end while the others share the rest, so more threads
// than the members' bytes over the largest member's only add each one's copy of
// the archive's directory (libzip's handles are not shared between threads).
size_t useful_threads(const std::vector<ZipMember>& members) {
  std::uint64_t total = 0;
  std::uint64_t largest = 0;
  for (const ZipMember& m : members) {
    if (m.is_folder) continue;
    const auto size = static_cast<std::uint64_t>(std::max<off_t>(m.size, 0));
    total += size;
    largest = std::max(largest, size);
  }
  if (largest == 0) return 1;
  return static_cast<size_t>((total + largest - 1) / largest);
}

}  // namespace

void verify_encrypted_zip(const std::string& archive_path, int root_fd,
                          const std::vector<ZipMember>& members, const std::string& password,
                          ZipEncryption encryption, int threads) {
  ArchiveCheck check(archive_path, root_fd, members, password, encryption);
  const size_t files = static_cast<size_t>(std::count_if(
      members.begin(), members.end(), [](const ZipMember& m) { return !m.is_folder; }));
  const size_t wanted = std::min({static_cast<size_t>(std::max(threads, 1)),
                                  std::max(files, size_t{1}), useful_threads(members)});
  {
    std::vector<std::jthread> helpers;  // joined when the block ends
    for (size_t i = 1; i < wanted; ++i) {
      try {
        helpers.emplace_back([&check] { check.work(); });
      } catch (const std::system_error&) {
        break;  // fewer threads share the same members
      }
    }
    check.work();  // this thread is one of them
  }
  check.report();
}

}  // namespace kelmotra
