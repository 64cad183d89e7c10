/*
 * Turns the hosts setting into the names a fleet run reports on. A lone "*" is expanded by looking
 * through the data root for folders with RRD files, otherwise the listed names are taken as they
 * stand; both ways then share the sorting, the removal of repeats and the name check. Refused
 * names travel beside the accepted ones and are joined into one line for the log.
 */
#include "app/fleet_hosts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "base/failure.h"
#include "base/folder_entries.h"
#include "base/natural_order.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "settings/config.h"
#include "settings/folder_name.h"

namespace kelmotra {
namespace {

bool is_rrd_file(int folder_fd, const std::string& name) {
  constexpr std::string_view kSuffix = ".rrd";
  // A file named just ".rrd" is passed over. Below, a link is examined itself and not its target,
  // so it does not count as a regular file.
  if (name.size() <= kSuffix.size() || !name.ends_with(kSuffix)) return false;
  struct stat st {};
  return ::fstatat(folder_fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
}

// Whether the folder `name` of `root_fd` holds an RRD file, or a folder that does.
bool holds_rrd_file(int root_fd, const std::string& name, const std::string& shown) {
  const UniqueFd host = open_folder_at(root_fd, name);
  if (host.get() < 0) return false;
  for (const std::string& entry : folder_entries(host.get(), shown)) {
    if (is_rrd_file(host.get(), entry)) return true;
    const UniqueFd plugin = open_folder_at(host.get(), entry);
    // An entry that cannot be opened as a folder is skipped, so plain files beside the plugin
    // folders do not end the search.
    if (plugin.get() < 0) continue;
    const std::vector<std::string> files = folder_entries(plugin.get(), shown + "/" + entry);
    if (std::any_of(files.begin(), files.end(),
                    [&](const std::string& file) { return is_rrd_file(plugin.get(), file); })) {
      return true;
    }
  }
  return false;
}

// Every folder of `data_root` holding an RRD file.
std::vector<std::string> folders_with_data(const std::string& data_root) {
  const UniqueFd root(::open(data_root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (root.get() < 0) {
    throw Failure(system_error_text("cannot open the data root " + printable(data_root), errno));
  }
  std::vector<std::string> found;
  for (const std::string& name : folder_entries(root.get(), printable(data_root))) {
    if (!holds_rrd_file(root.get(), name, printable(data_root + "/" + name))) continue;
    // Tested before adding: exactly kMaxFleetHosts folders are accepted, and the next one with
    // data throws.
    if (found.size() == kMaxFleetHosts) {
      throw Failure("the data root " + printable(data_root) + " holds more than " +
                    std::to_string(kMaxFleetHosts) +
                    " host folders; list the hosts of each run in hosts");
    }
    found.push_back(name);
  }
  return found;
}

}  // namespace

FleetHosts fleet_hosts(const std::vector<std::string>& listed, const std::string& data_root) {
  // "*" beside other names is no wildcard: it stays a name and goes through the name check.
  const bool every = listed.size() == 1 && listed.front() == "*";
  std::vector<std::string> names = every ? folders_with_data(data_root) : listed;
  std::sort(names.begin(), names.end(), [](const std::string& a, const std::string& b) {
    // Differing names that natural_less ranks as equal fall back to plain string order, which
    // keeps identical names adjacent as std::unique needs.
    return natural_less(a, b) || (!natural_less(b, a) && a < b);
  });
  names.erase(std::unique(names.begin(), names.end()), names.end());
  FleetHosts hosts;
  for (std::string& name : names) {
    if (const std::string problem = fleet_host_name_problem(name); !problem.empty()) {
      hosts.refused.push_back(name + "（" + problem + "）");
    } else {
      hosts.names.push_back(std::move(name));
    }
  }
  return hosts;
}

std::string refused_hosts_line(const FleetHosts& hosts) {
  if (hosts.refused.empty()) return "";
  std::string line = "refusing " + std::to_string(hosts.refused.size()) + " of the hosts:";
  for (size_t i = 0; i < hosts.refused.size(); ++i) {
    line += (i == 0 ? " " : "; ") + hosts.refused[i];
  }
  return printable(line);
}

}  // namespace kelmotra
