#pragma once

#include <string>
#include <vector>

#include "base/extended_regex.h"
#include "sections/section_data.h"

struct ifaddrs;

namespace kelmotra {

// The selection rules of the graph sections: which folders of the host folder
// each draws from. The graph generators draw by them, and what an empty section
// is told uses them too, so both always agree.

// --- Items of this machine (three sections draw one graph set per item) ---

// "0", "1", … for every processor online now (sysconf), in order.
std::vector<std::string> online_processor_names();

// The names of `device_folder`'s entries that `rule` matches at their start, in
// listing order. When the folder cannot be listed: no names, and `error` the
// line to log ("Directory /dev not found.").
struct NameScan {
  std::vector<std::string> names;
  std::string error;
};
NameScan scan_disk_names(const std::string& device_folder, const ExtendedRegex& rule);

// The names in a getifaddrs list that carry an address (an entry without one,
// such as the link entry of a tunnel with no address, does not count), each
// once, at the place of its first such entry.
std::vector<std::string> names_with_addresses(const struct ifaddrs* addresses);
// The names of this machine's interfaces that have addresses, loopback
// included, in getifaddrs order. Throws Failure when the enumeration fails.
std::vector<std::string> live_interface_names();

// The items the three sections that draw one graph set per item draw: this
// machine's when the host folder is this machine's, the folder's own otherwise.
struct LiveNames {
  std::vector<std::string> processors = {};  // online_processor_names, or recorded_items
  std::vector<std::string> disks = {};       // scan_disk_names' names, or recorded_items
  std::vector<std::string> interfaces = {};  // live_interface_names, or recorded_items
};
// Reads this machine's three, the disks by `disk_rule` over `device_folder`
// (none without a rule). What cannot be read is left empty and logged as a
// finding left out.
LiveNames live_names(const std::string& device_folder, const ExtendedRegex* disk_rule);

// --- Items of another host's folder ---

// What `section` (its rule LiveProcessors, LiveDisks or LiveInterfaces) draws from a host
// folder holding another host's data: the names after the section's prefix of
// the folders of `data_folder` (links to folders count), in natural order; for
// processors those of digits alone whose folder holds an RRD file, for disks
// those `disk_rule` matches at their start (none without a rule), for
// interfaces all. None when the folder cannot be listed, or for another rule.
std::vector<std::string> recorded_items(const GraphSection& section, const std::string& data_folder,
                                        const ExtendedRegex* disk_rule = nullptr);

// --- Items of the host folder ---

// The disk name of a SMART folder: what follows its last "smart-".
std::string smart_disk_name(const std::string& folder);
// True for a disk name the SMART section draws: sd*, hd* and nvm* disks.
bool smart_disk_admitted(const std::string& disk);
// True for an NVMe disk name (its overall graph reads the nvme_* files).
bool smart_disk_is_nvme(const std::string& disk);
// Every folder "smart-*" of `data_folder` (links to folders count), admitted
// or not, in listing order; none when it cannot be listed.
std::vector<std::string> smart_folders(const std::string& data_folder);

// The folders "hugepages-*" of `data_folder` (links to folders count), in
// listing order; none when it cannot be listed.
std::vector<std::string> huge_page_folders(const std::string& data_folder);

// The names after "processes-" of the entries of `data_folder` that begin with
// it, in listing order, of whatever kind the entry is. Throws Failure naming the
// folder when it cannot be listed.
std::vector<std::string> process_names(const std::string& data_folder);

// The names among `names` (a listing of the host folder) that collectd writes
// for `plugin`: "{plugin}" or "{plugin}-…", in the listing's order.
std::vector<std::string> plugin_folders(const std::vector<std::string>& names,
                                        const std::string& plugin);

// --- One section ---

// The folders of `data_folder` that `section` draws from, in drawing order,
// whether or not they exist ("disk-sda" for the disk sda among `items`). Throws Failure
// when the processes' folder cannot be listed.
std::vector<std::string> selected_folders(const GraphSection& section,
                                          const std::string& data_folder, const LiveNames& items);

// The files `section` reads from `folders` (as selected_folders gives them),
// relative to the host folder, in order; a fixed section's files whatever the folders.
std::vector<std::string> section_files(const GraphSection& section,
                                       const std::vector<std::string>& folders);

}  // namespace kelmotra
