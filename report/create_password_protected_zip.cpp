/*
 * Packs a folder into an encrypted archive built in a temporary file beside its destination, so
 * the destination never shows a half-written archive. write_and_place lists the members, writes
 * them, verifies the result against the same list and renames it; TemporaryFile unlinks the
 * partial file if any step throws. write_folder_archive puts the archive's path into such a
 * failure, and create_password_protected_zip removes loose files only once it has returned
 * normally.
 */
#include "report/create_password_protected_zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>
#include <vector>

#include "report/work_folder_cleanup.h"
#include "run/config.h"
#include "run/failure.h"

namespace kelmotra {
namespace {

// A file that is removed again unless it has been renamed into place.
class TemporaryFile {
 public:
  explicit TemporaryFile(std::string path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    if (!path_.empty()) ::unlink(path_.c_str());
  }
  // A copy would unlink the path a second time, even after the original had been told to keep it.
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;
  const std::string& path() const { return path_; }
  // The empty path tells the destructor to unlink nothing, so call this only after the rename
  // succeeded.
  void kept() { path_.clear(); }

 private:
  std::string path_;
};

std::string parent_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  // For "/a.zip" the part before the slash is empty, so the root is named explicitly.
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// New archives get the mode a newly created file gets; a replaced one keeps its mode.
mode_t archive_mode(const std::string& zip_path) {
  struct stat st {};
  if (::stat(zip_path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return st.st_mode & 07777;
  // The mask can only be read by setting it, hence the second call that puts it back; a mask of
  // 022 gives 0666 & ~022 = 0644.
  mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Best effort: a path that cannot be opened or synced does not fail the archive.
void sync_path(const std::string& path, int flags) {
  int fd = ::open(path.c_str(), flags | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

void write_and_place(const std::string& folder_path, const std::string& zip_path,
                     const std::string& password, ZipEncryption encryption) {
  struct stat existing {};
  // lstat does not follow links, so a link to a folder passes this check.
  if (::lstat(zip_path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
    throw Failure("a folder stands at " + zip_path);
  }
  const std::string folder_of_archive = parent_of(zip_path);
  // Staying in the destination's folder keeps the rename within one file system; "out/a.zip" gives
  // "out/.a.zip.XXXXXX", whose X's mkstemp replaces in place.
  std::string pattern = folder_of_archive + "/." + name_of(zip_path) + ".XXXXXX";
  int fd = ::mkstemp(pattern.data());
  if (fd < 0) {
    throw Failure(
        system_error_text("cannot create a temporary file in " + folder_of_archive, errno));
  }
  TemporaryFile temporary(pattern);
  struct stat temp_stat {};
  ::fstat(fd, &temp_stat);
  ::close(fd);

  // Device and inode identify the files to leave out however their paths are spelled.
  std::vector<FileId> skip = {{temp_stat.st_dev, temp_stat.st_ino}};
  struct stat earlier {};
  if (::stat(zip_path.c_str(), &earlier) == 0) skip.push_back({earlier.st_dev, earlier.st_ino});

  const std::vector<ZipMember> members = list_zip_members(folder_path, skip);
  write_encrypted_zip(temporary.path(), members, password, encryption);
  verify_encrypted_zip(temporary.path(), members, password, encryption);

  // mkstemp creates the file with mode 0600. The mode is set before the rename because
  // archive_mode must still see the earlier archive.
  if (::chmod(temporary.path().c_str(), archive_mode(zip_path)) != 0) {
    throw Failure(system_error_text("cannot set the mode of " + temporary.path(), errno));
  }
  // The contents go to disk before the name points at them; syncing the folder afterwards does the
  // same for the rename.
  sync_path(temporary.path(), O_RDONLY);
  if (::rename(temporary.path().c_str(), zip_path.c_str()) != 0) {
    throw Failure(system_error_text("cannot put the archive in place at " + zip_path, errno));
  }
  temporary.kept();
  sync_path(folder_of_archive, O_RDONLY | O_DIRECTORY);
}

}  // namespace

void write_folder_archive(const std::string& folder_path, const std::string& zip_path,
                          const std::string& password, ZipEncryption encryption) {
  try {
    write_and_place(folder_path, zip_path, password, encryption);
  } catch (const Failure& e) {
    throw Failure("archive " + zip_path + " not written, loose files kept: " + e.what());
  }
}

void create_password_protected_zip(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password) {
  write_folder_archive(folder_path, zip_path, password,
                       zip_encryption_named(CONFIG.zip_encryption));
  remove_loose_files(folder_path, CONFIG.zipfile);
}

}  // namespace kelmotra
