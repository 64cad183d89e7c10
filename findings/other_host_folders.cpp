/*
 * Finds sibling folders still being updated: a directory entry must pass the name, lstat and
 * witness tests before its last update is read. Sorting waits until the scan ends, so the final
 * cut keeps the most recent.
 */
#include "findings/other_host_folders.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/paths.h"
#include "base/unique_fd.h"
#include "findings/collection_witness.h"
#include "rrd/rrd_series.h"

namespace kelmotra {
namespace {

// The most names of the data root looked at: a server holding many hosts'
// folders is not listed whole.
constexpr size_t kMaxNames = 1024;

}  // namespace

std::vector<RecentFolder> recent_other_folders(const std::string& data_root,
                                               const std::string& host_folder, time_t since,
                                               size_t most) {
  std::vector<RecentFolder> found;
  const UniqueDir dir(::opendir(data_root.c_str()));
  if (!dir) return found;
  size_t names = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Hidden names and the host's own folder count too; readdir promises no order, so which names
    // fall past the limit is not fixed.
    if (++names > kMaxNames) break;
    const std::string name = entry->d_name;
    if (name.empty() || name.front() == '.' || name == host_folder) continue;
    const std::string folder = join_path(data_root, name);
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a folder is left out.
    if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) continue;
    const std::string witness = collection_witness(folder);
    if (witness.empty()) continue;
    const time_t last = last_update(join_path(folder, witness));
    if (last >= since) found.push_back({name, last});
  }
  std::sort(found.begin(), found.end(), [](const RecentFolder& a, const RecentFolder& b) {
    // Equal times fall back to the name, so readdir's order does not show.
    return a.last != b.last ? a.last > b.last : a.name < b.name;
  });
  if (found.size() > most) found.resize(most);
  return found;
}

}  // namespace kelmotra
