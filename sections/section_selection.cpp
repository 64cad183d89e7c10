/*
 * Turns a graph section's folder rule into folder names, and those into file paths. Items come
 * from two places: live_names asks the running machine, while recorded_items reads them back out
 * of the names in a host's data folder. Both give bare items such as "0" or "sda", and
 * selected_folders puts the section's prefix on the ones it is handed, or lists the data folder
 * itself for the rules that need no items. section_files then joins the chosen folders with the
 * section's file names.
 */
#include "sections/section_selection.h"

#include <dirent.h>
#include <ifaddrs.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>

#include "base/failure.h"
#include "base/logger.h"
#include "base/natural_order.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

constexpr const char* kSmartPrefix = "smart-";
constexpr const char* kHugePagePrefix = "hugepages-";
constexpr const char* kProcessPrefix = "processes-";

// rfind with position 0 can match only at index 0, so the rest of the text is not searched. An
// empty prefix matches every text.
bool starts_with(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

// stat follows links, so a link to a folder counts; a dangling link or a path that cannot be
// examined gives false.
bool is_directory(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folders of `data_folder` whose names start with `prefix` (links to
// folders count), in listing order; none when it cannot be listed.
std::vector<std::string> folders_named(const std::string& data_folder, const char* prefix) {
  std::vector<std::string> folders;
  const UniqueDir dir(::opendir(data_folder.c_str()));
  if (!dir) return folders;
  while (const dirent* entry = ::readdir(dir.get())) {
    // Copied because the next readdir may overwrite the entry.
    const std::string name = entry->d_name;
    if (starts_with(name, prefix) && is_directory(data_folder + "/" + name)) {
      folders.push_back(name);
    }
  }
  return folders;
}

// True when `folder` holds an entry named "*.rrd" (links followed): collectd
// recorded something there.
bool holds_rrd_file(const std::string& folder) {
  const UniqueDir dir(::opendir(folder.c_str()));
  if (!dir) return false;
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // The length test comes first because size() - 4 would wrap around on a shorter name and make
    // compare throw. It also leaves out an entry named just ".rrd".
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".rrd") == 0) {
      struct stat st {};
      if (::stat((folder + "/" + name).c_str(), &st) == 0 && S_ISREG(st.st_mode)) return true;
    }
  }
  return false;
}

std::vector<std::string> with_prefix(const char* prefix, const std::vector<std::string>& names) {
  std::vector<std::string> out;
  out.reserve(names.size());
  for (const std::string& name : names) out.push_back(prefix + name);
  return out;
}

// The names after `prefix` of the entries of `data_folder` that begin with it,
// in listing order, of whatever kind the entry is. Throws Failure naming the
// folder when it cannot be listed.
std::vector<std::string> entry_names(const std::string& data_folder, const char* prefix_text) {
  const UniqueDir dir(::opendir(data_folder.c_str()));
  if (!dir) {
    throw Failure(system_error_text("cannot list the host data directory " + data_folder, errno));
  }
  const std::string prefix = prefix_text;
  std::vector<std::string> names;
  for (;;) {
    // readdir returns null both at the end and on an error, and sets errno only for the error.
    // Clearing it before each call keeps a value left by earlier work from looking like a failed
    // read.
    errno = 0;
    const struct dirent* entry = ::readdir(dir.get());
    if (entry == nullptr) break;
    const std::string name = entry->d_name;
    // An entry that is exactly the prefix yields an empty name, which is kept.
    if (name.compare(0, prefix.size(), prefix) == 0) names.push_back(name.substr(prefix.size()));
  }
  // Saved at once, since building the message may change errno.
  const int read_error = errno;
  if (read_error != 0) {
    throw Failure(
        system_error_text("cannot list the host data directory " + data_folder, read_error));
  }
  return names;
}

// Lets unique_ptr release the whole list from its head, also when building the names throws.
struct FreeAddresses {
  void operator()(struct ifaddrs* addresses) const { ::freeifaddrs(addresses); }
};

}  // namespace

std::vector<std::string> online_processor_names() {
  // sysconf gives -1 on failure; the reserve is then 0 and the loop does not run, so the result is
  // empty. With 4 processors online the names are "0" to "3".
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  std::vector<std::string> names;
  names.reserve(online > 0 ? static_cast<size_t>(online) : 0);
  for (long index = 0; index < online; ++index) names.push_back(std::to_string(index));
  return names;
}

// A folder that cannot be opened is reported through scan.error with no names, not by throwing, so
// callers have to look at that field to tell it from a folder without matches.
NameScan scan_disk_names(const std::string& device_folder, const ExtendedRegex& rule) {
  NameScan scan;
  const UniqueDir dir(::opendir(device_folder.c_str()));
  if (!dir) {
    const int err = errno;
    if (err == ENOENT) {
      scan.error = "Directory " + device_folder + " not found.";
    } else if (err == EACCES) {
      scan.error = "Permission denied for accessing the directory " + device_folder + ".";
    } else {
      scan.error = system_error_text("Cannot list the directory " + device_folder, err);
    }
    return scan;
  }
  while (const dirent* entry = ::readdir(dir.get())) {
    const std::string name = entry->d_name;
    // A broad rule such as ".*" would otherwise admit these two as disks.
    if (name == "." || name == "..") continue;
    if (rule.matches_at_start(name)) scan.names.push_back(name);
  }
  return scan;
}

// The list has one entry per address, so an interface with an IPv4 and an IPv6 address appears at
// least twice; the first sighting decides its place. The address family is not checked. The list
// stays the caller's to free.
std::vector<std::string> names_with_addresses(const struct ifaddrs* addresses) {
  std::vector<std::string> names;
  for (const struct ifaddrs* a = addresses; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr || a->ifa_addr == nullptr) continue;
    const std::string name = a->ifa_name;
    if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
  }
  return names;
}

std::vector<std::string> live_interface_names() {
  struct ifaddrs* listed = nullptr;
  if (::getifaddrs(&listed) != 0) {
    throw Failure(system_error_text("cannot list the network interfaces", errno));
  }
  const std::unique_ptr<struct ifaddrs, FreeAddresses> addresses(listed);
  return names_with_addresses(addresses.get());
}

LiveNames live_names(const std::string& device_folder, const ExtendedRegex* disk_rule) {
  LiveNames live;
  live.processors = online_processor_names();
  // Without a rule the disks stay empty. Only the names are taken from the scan; its error text is
  // not passed on.
  if (disk_rule != nullptr) live.disks = scan_disk_names(device_folder, *disk_rule).names;
  // A failed interface listing costs only the interfaces: the processors and disks already
  // gathered are still returned.
  try {
    live.interfaces = live_interface_names();
  } catch (const Failure& e) {
    Logger("generate_report.findings").warning(std::string("finding left out: ") + e.what());
  }
  return live;
}

std::vector<std::string> recorded_items(const GraphSection& section, const std::string& data_folder,
                                        const ExtendedRegex* disk_rule) {
  std::vector<std::string> items;
  // For the other rules selected_folders does not look at the items, so there is nothing to
  // collect.
  if (section.rule != FolderRule::LiveProcessors && section.rule != FolderRule::LiveDisks &&
      section.rule != FolderRule::LiveInterfaces) {
    return items;
  }
  const std::string prefix = section.prefix;
  for (const std::string& folder : folders_named(data_folder, section.prefix)) {
    const std::string item = folder.substr(prefix.size());
    if (item.empty()) continue;
    // "cpu-3" gives the item "3", kept if its folder holds an .rrd file; "cpu-average" is dropped
    // by the digit test, before its folder is opened.
    if (section.rule == FolderRule::LiveProcessors &&
        (item.find_first_not_of("0123456789") != std::string::npos ||
         !holds_rrd_file(data_folder + "/" + folder))) {
      continue;
    }
    // A missing rule admits no disk at all.
    if (section.rule == FolderRule::LiveDisks &&
        (disk_rule == nullptr || !disk_rule->matches_at_start(item))) {
      continue;
    }
    items.push_back(item);
  }
  // readdir promises no order, so sorting keeps the result the same from run to run.
  std::sort(items.begin(), items.end(),
            [](const std::string& a, const std::string& b) { return natural_less(a, b); });
  return items;
}

// Searching from the end lets both a bare name and a path work: "smart-sda" and "/data/smart-sda"
// give "sda". A text without the prefix comes back unchanged.
std::string smart_disk_name(const std::string& folder) {
  const size_t at = folder.rfind(kSmartPrefix);
  return at == std::string::npos ? folder : folder.substr(at + std::strlen(kSmartPrefix));
}

bool smart_disk_admitted(const std::string& disk) {
  return starts_with(disk, "sd") || starts_with(disk, "hd") || starts_with(disk, "nvm");
}

bool smart_disk_is_nvme(const std::string& disk) { return starts_with(disk, "nvm"); }

std::vector<std::string> smart_folders(const std::string& data_folder) {
  return folders_named(data_folder, kSmartPrefix);
}

std::vector<std::string> huge_page_folders(const std::string& data_folder) {
  return folders_named(data_folder, kHugePagePrefix);
}

std::vector<std::string> process_names(const std::string& data_folder) {
  return entry_names(data_folder, kProcessPrefix);
}

// The dash keeps plugins with a common beginning apart: "disk" takes "disk" and "disk-sda" but not
// "diskstats".
std::vector<std::string> plugin_folders(const std::vector<std::string>& names,
                                        const std::string& plugin) {
  std::vector<std::string> found;
  for (const std::string& name : names) {
    if (name == plugin || name.rfind(plugin + "-", 0) == 0) found.push_back(name);
  }
  return found;
}

// `items` matters only to the three live rules, which do not touch `data_folder`. When that folder
// cannot be listed, PrefixedEntries throws Failure, while AdmittedDisks and PrefixedFolders give
// no folders.
std::vector<std::string> selected_folders(const GraphSection& section,
                                          const std::string& data_folder, const LiveNames& items) {
  switch (section.rule) {
    case FolderRule::Fixed: {
      std::vector<std::string> folders;
      for (const char* file : section.files) {
        const std::string path = file;
        // "load/load.rrd" gives "load"; a path without a slash is taken whole. Several files in
        // one folder yield it once, at its first place.
        const std::string folder = path.substr(0, path.find('/'));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) {
          folders.push_back(folder);
        }
      }
      return folders;
    }
    case FolderRule::LiveProcessors:
      return with_prefix(section.prefix, items.processors);
    case FolderRule::LiveDisks:
      return with_prefix(section.prefix, items.disks);
    case FolderRule::LiveInterfaces:
      return with_prefix(section.prefix, items.interfaces);
    case FolderRule::AdmittedDisks: {
      std::vector<std::string> folders = smart_folders(data_folder);
      std::erase_if(folders,
                    [](const std::string& f) { return !smart_disk_admitted(smart_disk_name(f)); });
      return folders;
    }
    case FolderRule::PrefixedFolders:
      return folders_named(data_folder, section.prefix);
    case FolderRule::PrefixedEntries:
      // entry_names cuts the prefix off, so it is put back to get the full names.
      return with_prefix(section.prefix, entry_names(data_folder, section.prefix));
  }
  return {};
}

std::vector<std::string> section_files(const GraphSection& section,
                                       const std::vector<std::string>& folders) {
  std::vector<std::string> files;
  // Fixed files already carry their folder, so `folders` is ignored.
  if (section.rule == FolderRule::Fixed) {
    for (const char* file : section.files) files.emplace_back(file);
    return files;
  }
  // Paths go folder by folder: 2 folders and 3 files give 6 paths. Whether they exist is not
  // checked here.
  for (const std::string& folder : folders) {
    for (const char* file : section.files) files.push_back(folder + "/" + file);
  }
  return files;
}

}  // namespace kelmotra
