/*
 * Deletes loose files after packing by walking the listing and comparing each name with the
 * identity recorded for it. Problems do not stop the walk: they are counted and end in one
 * warning, while the number removed goes back to the caller.
 */
#include "archive/work_folder_cleanup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"
#include "base/folder_entries.h"
#include "base/logger.h"
#include "base/unique_fd.h"

namespace kelmotra {

size_t remove_packed_files(const FolderListing& listing, const std::string& spared_name) {
  size_t removed = 0;
  size_t kept = 0;
  std::string first_problem;
  auto note = [&](const std::string& problem) {
    ++kept;
    // Only the first problem's text is logged, so many failures still make one line.
    if (first_problem.empty()) first_problem = problem;
  };
  UniqueFd folder;
  std::string open_folder;
  bool folder_open = false;
  for (const ZipMember& member : listing.members) {
    if (member.is_folder || member.entry == spared_name) continue;
    // Neighbouring members of one folder share a descriptor. The flag forces the first opening,
    // because an empty member.folder would equal the initial open_folder.
    if (!folder_open || member.folder != open_folder) {
      folder = open_folder_below(listing.root.get(), member.folder);
      open_folder = member.folder;
      folder_open = true;
    }
    if (folder.get() < 0) {
      note(system_error_text("cannot open the folder of " + member.source_path, errno));
      continue;
    }
    // Links are not followed, so a link now standing under the name is compared by its own
    // identity.
    struct stat st {};
    if (::fstatat(folder.get(), member.entry.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 ||
        st.st_dev != member.device || st.st_ino != member.inode) {
      continue;  // gone or replaced since it was packed: what stands there now stays
    }
    if (::unlinkat(folder.get(), member.entry.c_str(), 0) != 0) {
      note(system_error_text("cannot remove " + member.source_path, errno));
      continue;
    }
    ++removed;
  }
  if (kept > 0) {
    Logger("create_password_protected_zip.cleanup")
        .warning(std::to_string(kept) + " packed file(s) below " + listing.path +
                 " were not removed; the archive is complete: " + first_problem);
  }
  return removed;
}

}  // namespace kelmotra
