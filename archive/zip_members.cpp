/*
 * Walks a folder tree through open descriptors and builds the ordered list of entries to archive.
 * list_zip_members opens the top folder and adds its own entry, then Lister calls itself for each
 * sub-folder, appending to the same vector, so a folder comes before its contents. No file is
 * opened here; what is needed to find and recognise it later is recorded instead.
 */
#include "archive/zip_members.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "archive/archive_names.h"
#include "base/failure.h"
#include "base/folder_entries.h"

namespace kelmotra {
namespace {

// Compares identity, not names, so a further hard link to a skipped file is left out too.
bool skipped(const struct stat& st, const std::vector<FileId>& skip) {
  for (const FileId& id : skip) {
    if (id.device == st.st_dev && id.inode == st.st_ino) return true;
  }
  return false;
}

// Files of the run's own bookkeeping directly in the packed folder.
bool bookkeeping(const std::string& name, const std::string& archive_name) {
  return name == kWorkFolderMarker || is_temporary_archive(name, archive_name);
}

// The archive entry of the folder `name` ("name/") at `path`, with its time and mode.
ZipMember folder_member(const std::string& name, const std::string& path, const struct stat& st) {
  // The fields that serve to reopen a file (folder, entry, device, inode) and the size keep their
  // defaults.
  ZipMember folder;
  folder.name = name + "/";
  folder.source_path = path;
  folder.is_folder = true;
  folder.mtime = st.st_mtime;
  folder.mode = st.st_mode;
  return folder;
}

struct Lister {
  const std::vector<FileId>& skip;
  const std::string& archive_name;
  std::vector<ZipMember>& out;

  // Lists the folder open as `fd`: `relative` to the packed folder, `name` in the archive.
  void list(int fd, const std::string& path, const std::string& relative, const std::string& name) {
    for (const std::string& entry : folder_entries(fd, path)) {
      // An empty relative path occurs only at the top level; the same names deeper down are packed
      // like others.
      if (relative.empty() && bookkeeping(entry, archive_name)) continue;
      const std::string entry_path = path + "/" + entry;
      // With "/opt/x" packed, file "b" in sub-folder "a" has the path "/opt/x/a/b", the member
      // name "opt/x/a/b" and the relative folder "a".
      const std::string member_name = name.empty() ? entry : name + "/" + entry;
      struct stat st {};
      if (::fstatat(fd, entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno == ENOENT) continue;  // gone since the listing: nothing to pack
        throw Failure(system_error_text("cannot examine " + entry_path, errno));
      }
      if (S_ISDIR(st.st_mode)) {
        // Stays open while its contents are listed, so each level of nesting holds a descriptor.
        const UniqueFd sub = open_folder_at(fd, entry);
        if (sub.get() < 0)
          throw Failure(system_error_text("cannot read folder " + entry_path, errno));
        struct stat opened {};
        // The name may have passed to another folder between fstatat and the open; then the
        // recorded mode and time would not belong to the folder being listed.
        if (::fstat(sub.get(), &opened) != 0 || opened.st_ino != st.st_ino ||
            opened.st_dev != st.st_dev) {
          throw Failure("cannot read folder " + entry_path + ": it changed while being listed");
        }
        out.push_back(folder_member(member_name, entry_path, st));
        const std::string sub_relative = relative.empty() ? entry : relative + "/" + entry;
        list(sub.get(), entry_path, sub_relative, member_name);
      } else if (S_ISREG(st.st_mode) && !skipped(st, skip)) {
        ZipMember file;
        file.name = member_name;
        file.source_path = entry_path;
        file.folder = relative;
        file.entry = entry;
        file.mtime = st.st_mtime;
        file.mode = st.st_mode;
        file.device = st.st_dev;
        file.inode = st.st_ino;
        file.size = st.st_size;
        out.push_back(file);
      }
    }
  }
};

}  // namespace

std::string zip_name_prefix(const std::string& folder_path) {
  std::string prefix;
  for (char c : folder_path) {
    // "//opt//x/" becomes "opt/x": the first two slashes meet an empty prefix, the second of the
    // middle pair follows a slash, and the last is removed after the loop. "/" gives an empty
    // prefix.
    if (c == '/' && (prefix.empty() || prefix.back() == '/')) continue;
    prefix += c;
  }
  if (!prefix.empty() && prefix.back() == '/') prefix.pop_back();
  return prefix;
}

FolderListing list_zip_members(const std::string& folder_path, const std::vector<FileId>& skip,
                               const std::string& archive_name) {
  FolderListing listing;
  listing.path = folder_path;
  // Without O_NOFOLLOW, a symbolic link given as the packed folder itself is followed, unlike
  // links found below it.
  listing.root = UniqueFd(::open(folder_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (listing.root.get() < 0) {
    throw Failure(system_error_text("cannot read folder " + folder_path, errno));
  }
  struct stat st {};
  if (::fstat(listing.root.get(), &st) != 0) {
    throw Failure(system_error_text("cannot read folder " + folder_path, errno));
  }
  const std::string prefix = zip_name_prefix(folder_path);
  // Packing "/" leaves no name for the folder itself, so it gets no entry and its contents start
  // at their own names.
  if (!prefix.empty()) {
    listing.members.push_back(folder_member(prefix, folder_path, st));
  }
  Lister{skip, archive_name, listing.members}.list(listing.root.get(), folder_path, "", prefix);
  return listing;
}

}  // namespace kelmotra
