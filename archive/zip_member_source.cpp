/*
 * Feeds a listed file to libzip through a callback source. member_source hands libzip a
 * heap-allocated MemberReader; reader_callback passes each command to it until the free command
 * deletes it. Errors travel two ways: a zip_error_t that libzip asks for, and the caller's string,
 * which keeps the first readable reason.
 */
#include "archive/zip_member_source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/failure.h"
#include "base/file_io.h"
#include "base/folder_entries.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

class MemberReader {
 public:
  MemberReader(int root_fd, const ZipMember& member, std::string* failure)
      : root_fd_(root_fd), member_(member), failure_(failure) {
    zip_error_init(&error_);
  }
  ~MemberReader() { zip_error_fini(&error_); }
  // A copy would finalise the same error_ twice.
  MemberReader(const MemberReader&) = delete;
  MemberReader& operator=(const MemberReader&) = delete;

  zip_int64_t command(void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
    switch (cmd) {
      case ZIP_SOURCE_OPEN:
        return open();
      case ZIP_SOURCE_READ:
        return read(data, len);
      case ZIP_SOURCE_CLOSE:
        file_.reset();
        return 0;
      case ZIP_SOURCE_STAT:
        return stat(data, len);
      case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&error_, data, len);
      case ZIP_SOURCE_SUPPORTS:
        // The list ends at -1. Seeking is not offered, so libzip can only read the file from start
        // to end.
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
      default:
        zip_error_set(&error_, ZIP_ER_OPNOTSUPP, 0);
        return -1;
    }
  }

 private:
  zip_int64_t fail(int zip_code, int err, const std::string& reason) {
    zip_error_set(&error_, zip_code, err);
    if (failure_->empty()) *failure_ = "cannot read " + member_.source_path + ": " + reason;
    return -1;
  }

  // Failure is caught here because an exception must not unwind through libzip's C code. Its text
  // already names the file, so it is stored as it is and not passed through fail().
  zip_int64_t open() {
    try {
      file_ = open_listed_file(root_fd_, member_);
    } catch (const Failure& e) {
      zip_error_set(&error_, ZIP_ER_OPEN, 0);
      if (failure_->empty()) *failure_ = e.what();
      return -1;
    }
    return 0;
  }

  // The request is capped so that the count fits the signed result; a count of 0 tells libzip the
  // data has ended.
  zip_int64_t read(void* data, zip_uint64_t len) {
    const size_t want = len > SSIZE_MAX ? SSIZE_MAX : static_cast<size_t>(len);
    size_t count = 0;
    if (int err = read_fully_or_errno(file_.get(), data, want, count); err != 0) {
      return fail(ZIP_ER_READ, err, std::strerror(err));
    }
    return static_cast<zip_int64_t>(count);
  }

  // Answers from the listing, so it needs no open file. `valid` claims only the two fields filled
  // in here.
  zip_int64_t stat(void* data, zip_uint64_t len) {
    if (len < sizeof(zip_stat_t)) {
      zip_error_set(&error_, ZIP_ER_INVAL, 0);
      return -1;
    }
    auto* st = static_cast<zip_stat_t*>(data);
    zip_stat_init(st);
    st->mtime = member_.mtime;
    st->size = static_cast<zip_uint64_t>(member_.size);
    st->valid |= ZIP_STAT_MTIME | ZIP_STAT_SIZE;
    return sizeof(zip_stat_t);
  }

  int root_fd_;
  const ZipMember& member_;
  std::string* failure_;
  UniqueFd file_;
  zip_error_t error_{};
};

// Deleting the reader also closes a file still open.
zip_int64_t reader_callback(void* userdata, void* data, zip_uint64_t len, zip_source_cmd_t cmd) {
  auto* reader = static_cast<MemberReader*>(userdata);
  if (cmd == ZIP_SOURCE_FREE) {
    delete reader;
    return 0;
  }
  return reader->command(data, len, cmd);
}

}  // namespace

UniqueFd open_listed_file(int root_fd, const ZipMember& member) {
  const auto refuse = [&](const std::string& reason) {
    return Failure("cannot read " + member.source_path + ": " + reason);
  };
  const UniqueFd folder = open_folder_below(root_fd, member.folder);
  if (folder.get() < 0) throw refuse(std::strerror(errno));
  // O_NONBLOCK keeps the open from hanging on a FIFO put in the file's place; the check for a
  // regular file then refuses it.
  UniqueFd file(::openat(folder.get(), member.entry.c_str(),
                         O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (file.get() < 0) throw refuse(std::strerror(errno));
  struct stat st {};
  // Checks the open descriptor, not the name, so a later rename cannot change which file was
  // checked.
  if (::fstat(file.get(), &st) != 0) throw refuse(std::strerror(errno));
  if (!S_ISREG(st.st_mode) || st.st_dev != member.device || st.st_ino != member.inode) {
    throw refuse("another file took its place after it was listed");
  }
  return file;
}

zip_source_t* member_source(zip_t* archive, int root_fd, const ZipMember& member,
                            std::string* failure) {
  auto* reader = new MemberReader(root_fd, member, failure);
  zip_source_t* source = zip_source_function(archive, reader_callback, reader);
  // Without a source no free command will come, so the reader is deleted here; after success
  // libzip's free command does it, and deleting here too would free it twice.
  if (!source) delete reader;
  return source;
}

}  // namespace kelmotra
