/*
 * Turns a folder tree on disk into the ordered entry list of an archive. list_zip_members checks
 * the root and adds its entry, then list_folder descends recursively, appending to one shared
 * vector with each folder ahead of its contents. Disk path and archive name grow side by side on
 * the way down.
 */
#include "report/zip_members.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "run/failure.h"

namespace kelmotra {
namespace {

// Inode numbers are unique only within one device, so both must match; a hard link to a skipped
// file matches too.
bool skipped(const struct stat& st, const std::vector<FileId>& skip) {
  for (const FileId& id : skip) {
    if (id.device == st.st_dev && id.inode == st.st_ino) return true;
  }
  return false;
}

// Closes the folder stream on every way out of list_folder, exceptions included. Copying is barred
// because a second closedir on the same stream would be invalid.
class DirCloser {
 public:
  explicit DirCloser(DIR* dir) : dir_(dir) {}
  ~DirCloser() { ::closedir(dir_); }
  DirCloser(const DirCloser&) = delete;
  DirCloser& operator=(const DirCloser&) = delete;

 private:
  DIR* dir_;
};

void list_folder(const std::string& path, const std::string& name, const std::vector<FileId>& skip,
                 std::vector<ZipMember>& out) {
  DIR* dir = ::opendir(path.c_str());
  if (!dir) throw Failure(system_error_text("cannot read folder " + path, errno));
  DirCloser closer(dir);
  for (;;) {
    // readdir returns null both at the end and on failure, and only errno tells them apart. It is
    // cleared each round because a tolerated ENOENT from lstat would otherwise linger.
    errno = 0;
    struct dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) throw Failure(system_error_text("cannot read folder " + path, errno));
      return;
    }
    const std::string entry_name = entry->d_name;
    if (entry_name == "." || entry_name == "..") continue;
    const std::string entry_path = path + "/" + entry_name;
    const std::string member_name = name.empty() ? entry_name : name + "/" + entry_name;
    struct stat st {};
    if (::lstat(entry_path.c_str(), &st) != 0) {
      if (errno == ENOENT) continue;  // gone since the listing: nothing to pack
      throw Failure(system_error_text("cannot examine " + entry_path, errno));
    }
    if (S_ISDIR(st.st_mode)) {
      out.push_back({member_name + "/", entry_path, true, st.st_mtime});
      // The parent's stream stays open meanwhile, so each level of depth holds a descriptor.
      list_folder(entry_path, member_name, skip, out);
    } else if (S_ISREG(st.st_mode) && !skipped(st, skip)) {
      out.push_back({member_name, entry_path, false, st.st_mtime});
    }
  }
}

}  // namespace

std::string zip_name_prefix(const std::string& folder_path) {
  std::string prefix;
  for (char c : folder_path) {
    // "//opt//x/" becomes "opt/x/" here and loses its last "/" below; "/" gives an empty prefix.
    if (c == '/' && (prefix.empty() || prefix.back() == '/')) continue;
    prefix += c;
  }
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

std::vector<ZipMember> list_zip_members(const std::string& folder_path,
                                        const std::vector<FileId>& skip) {
  struct stat st {};
  // stat follows links, so the root itself may be a symbolic link to a folder, unlike the entries
  // below it.
  if (::stat(folder_path.c_str(), &st) != 0) {
    throw Failure(system_error_text("cannot read folder " + folder_path, errno));
  }
  if (!S_ISDIR(st.st_mode)) {
    throw Failure("cannot read folder " + folder_path + ": " + std::strerror(ENOTDIR));
  }
  std::vector<ZipMember> members;
  const std::string prefix = zip_name_prefix(folder_path);
  // For "/" there is no name to store, so the list starts with its contents.
  if (!prefix.empty()) members.push_back({prefix + "/", folder_path, true, st.st_mtime});
  list_folder(folder_path, prefix, skip, members);
  return members;
}

}  // namespace kelmotra
