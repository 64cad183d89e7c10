#pragma once

#include <string>
#include <vector>

#include "collectd/host_data_choice.h"
#include "findings/finding.h"
#include "sections/section_data.h"
#include "sections/section_selection.h"

namespace kelmotra {

// How many images one graph section drew; `section` is its data (a row of the
// section table, or a test's own section), never null.
struct SectionResult {
  const GraphSection* section;
  size_t images = 0;
};

// What tells why a section is empty: collectd's configuration as read,
// whether the data root or host folder came from our own settings instead, the
// host folder (whose listing is looked at), whose data it holds, the items
// the processor, disk and interface sections draw (this machine's, or another
// host's folder's own), and where this machine's disks are with the setting
// that picks them (to name a disk the setting refuses).
struct EmptySectionInput {
  bool collectd_config_read = false;
  std::vector<std::string> loaded_plugins = {};  // lower case
  bool chosen_by_settings = false;
  std::string data_folder = {};
  LiveNames live = {};
  DataOwner owner = DataOwner::ThisMachine;
  std::string device_folder = "/dev";
  std::string disk_name_pattern = {};  // as the settings give it; "" when unknown
};

// One 无数据 item per graph section that drew no image, saying why, in section
// order: each reason checked against the host folder's listing and the
// section's own selection rule ("未找到" only when a listing found nothing);
// `plugin_missing` when any is empty because collectd does not load its plugin.
struct EmptySections {
  std::vector<Finding> findings;
  bool plugin_missing = false;
};
EmptySections explain_empty_sections(const std::vector<SectionResult>& sections,
                                     const EmptySectionInput& input);

}  // namespace kelmotra
