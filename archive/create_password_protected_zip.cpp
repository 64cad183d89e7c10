/*
 * Builds the encrypted archive under a temporary name beside its destination, reads it back, and
 * renames it into place only after that check has passed. write_and_place holds this sequence, and
 * its order matters: a throw before the rename leaves the destination as it was, while
 * TemporaryFile unlinks the unfinished archive. The listing it returns then drives the removal of
 * the loose files, so only files that went through packing and checking are candidates.
 * packed_summary words the result for the log.
 */
#include "archive/create_password_protected_zip.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <utility>
#include <vector>

#include "archive/archive_names.h"
#include "archive/work_folder_cleanup.h"
#include "archive/zip_check.h"
#include "base/failure.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// A file that is removed again unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    // An empty path means the file was renamed away, so there is nothing left to unlink.
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  // Call this only once the rename has succeeded; earlier, a later throw would leave the temporary
  // archive behind.
  void kept() { path_.clear(); }

 private:
  std::string path_;
};

// Makes the written archive private (0600, whatever an earlier archive's mode was)
// and durable; the temporary name is opened without following a link.
void seal(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0 || ::fchmod(fd.get(), 0600) != 0) {
    throw Failure(system_error_text("cannot set the mode of " + path, errno));
  }
  ::fsync(fd.get());
}

FolderListing write_and_place(const std::string& folder_path, const std::string& zip_path,
                              const std::string& password, ZipEncryption encryption,
                              int check_threads, const ArchiveSeams& seams) {
  const std::string folder_of_archive = folder_of(zip_path);
  const std::string archive_name = name_of(zip_path);
  // Held open to the end: the look-up of an earlier archive, the rename and the final sync all go
  // through this one descriptor.
  UniqueFd archive_folder(::open(folder_of_archive.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (archive_folder.get() < 0) {
    throw Failure(
        system_error_text("cannot open the archive's folder " + folder_of_archive, errno));
  }
  std::vector<FileId> skip;
  struct stat existing {};
  // Looks at the name itself, so a link to a folder is not refused as a folder. If nothing stands
  // there, nothing is added to the skip list.
  if (::fstatat(archive_folder.get(), archive_name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISDIR(existing.st_mode)) throw Failure("a folder stands at " + zip_path);
    // The earlier archive is not packed again; a link in its place is simply replaced.
    if (S_ISREG(existing.st_mode)) skip.push_back({existing.st_dev, existing.st_ino});
  }
  std::string pattern = temporary_archive_pattern(folder_of_archive, archive_name);
  // mkostemp overwrites the X's in the string, so from here on `pattern` is the real file name.
  // Being in the destination's folder lets the later rename replace the archive in one step.
  UniqueFd created(::mkostemp(pattern.data(), O_CLOEXEC));
  if (created.get() < 0) {
    throw Failure(
        system_error_text("cannot create a temporary file in " + folder_of_archive, errno));
  }
  // Guarded only after the creation succeeded, since before that the pattern names no file of
  // ours.
  TemporaryFile temporary(pattern);
  struct stat temp_stat {};
  ::fstat(created.get(), &temp_stat);
  created.reset();  // libzip writes the archive through a descriptor of its own
  // The archive may lie inside the folder being packed, so its temporary file is known by device
  // and inode before the listing starts.
  skip.push_back({temp_stat.st_dev, temp_stat.st_ino});

  FolderListing listing = list_zip_members(folder_path, skip, archive_name);
  if (seams.after_listing) seams.after_listing();
  write_encrypted_zip(temporary.path(), listing, password, encryption);
  // The writer's entries are freed; the check's threads allocate in arenas of
  // their own, so hand the writer's memory back to the system first.
  ::malloc_trim(0);
  if (seams.before_check) seams.before_check(temporary.path());
  // The files are compared through the listing's own open root, the same folder they were packed
  // from.
  verify_encrypted_zip(temporary.path(), listing.root.get(), listing.members, password, encryption,
                       check_threads);
  // Done before the rename, so the final name never shows the new archive with a wider mode.
  seal(temporary.path());
  if (::renameat(archive_folder.get(), name_of(temporary.path()).c_str(), archive_folder.get(),
                 archive_name.c_str()) != 0) {
    throw Failure(system_error_text("cannot put the archive in place at " + zip_path, errno));
  }
  temporary.kept();
  ::fsync(archive_folder.get());
  // The listing carries the open root folder that the later removal works from.
  return listing;
}

}  // namespace

// Two files of 1048576 and 524288 bytes with `removed` 1 give "packed 2 files (1.5 MB) into ...; 1
// of them kept in the work folder". Folders count neither as files nor as bytes.
std::string packed_summary(const std::vector<ZipMember>& members, size_t removed,
                           const std::string& zip_path) {
  size_t files = 0;
  double bytes = 0;
  for (const ZipMember& member : members) {
    if (member.is_folder) continue;
    ++files;
    bytes += static_cast<double>(member.size);
  }
  char megabytes[32];
  std::snprintf(megabytes, sizeof megabytes, "%.1f", bytes / (1024.0 * 1024.0));
  std::string text = "packed " + std::to_string(files) + (files == 1 ? " file (" : " files (") +
                     megabytes + " MB) into " + zip_path + "; ";
  // Also keeps the unsigned subtraction below from wrapping; with no files at all, 0 >= 0 takes
  // this branch.
  if (removed >= files) return text + "loose files removed";
  return text + std::to_string(files - removed) + " of them kept in the work folder";
}

FolderListing write_folder_archive(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password, ZipEncryption encryption,
                                   int check_threads, const ArchiveSeams& seams) {
  try {
    return write_and_place(folder_path, zip_path, password, encryption, check_threads, seams);
  } catch (const Failure& e) {
    // Only Failure gets this prefix; other exceptions pass through unchanged.
    throw Failure("archive " + zip_path + " not written, loose files kept: " + e.what());
  }
}

void create_password_protected_zip(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password, ZipEncryption encryption,
                                   int check_threads, const ArchiveSeams& seams) {
  const FolderListing listing =
      write_folder_archive(folder_path, zip_path, password, encryption, check_threads, seams);
  const size_t removed = remove_packed_files(listing, name_of(zip_path));
  Logger("create_password_protected_zip").info(packed_summary(listing.members, removed, zip_path));
}

}  // namespace kelmotra
