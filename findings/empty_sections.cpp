#include "findings/empty_sections.h"

#include <fcntl.h>
#include <net/if.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/failure.h"
#include "base/folder_entries.h"
#include "base/unique_fd.h"
#include "findings/figure_text.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

// The names of a folder's entries, sorted; nullopt-like `listed` false when it
// cannot be listed.
struct Listing {
  // Kept apart from the names so that a folder that cannot be opened is not mistaken for an empty
  // one.
  bool listed = false;
  std::vector<std::string> names;
};
Listing list_folder(const std::string& folder) {
  const UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() < 0) return {};
  try {
    Listing out{true, folder_entries(handle.get(), folder)};
    std::sort(out.names.begin(), out.names.end(), natural_less);
    return out;
  } catch (const Failure&) {
    return {};
  }
}

bool is_file(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// "sda、sdb、nvme0n1": names as the findings show them.
std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& name : names) out += (out.empty() ? "" : "、") + shown_name(name);
  return out;
}

// The names after `prefix` of those folders among `folders` that start with it.
std::vector<std::string> items_of(const std::vector<std::string>& folders, const char* prefix) {
  std::vector<std::string> items;
  const std::string p = prefix;
  for (const std::string& folder : folders) {
    // The name must be longer than the prefix: "interface-eth0" gives "eth0", while a folder
    // called just "interface-" is skipped, as it would leave an empty name.
    if (folder.size() > p.size() && folder.rfind(p, 0) == 0)
      items.push_back(folder.substr(p.size()));
  }
  return items;
}

// One file that the plugin's folders do hold ("processes/ps_state-running.rrd"), to
// show that collectd records something there; "" when none.
std::string one_file_there(const std::string& data_folder,
                           const std::vector<std::string>& folders) {
  for (const std::string& folder : folders) {
    // Binding the names member of the returned temporary keeps the whole Listing alive for the
    // loop. A folder that cannot be listed yields no names and is passed over.
    for (const std::string& name : list_folder(data_folder + "/" + folder).names) {
      if (is_file(data_folder + "/" + folder + "/" + name)) return folder + "/" + name;
    }
  }
  return "";
}

// The names of `there` this machine has, by `has`, that are not among `live`:
// what the section's rule refuses although the machine has it.
template <typename Has>
std::vector<std::string> refused(const std::vector<std::string>& there,
                                 const std::vector<std::string>& live, Has has) {
  std::vector<std::string> out;
  for (const std::string& name : there) {
    if (std::find(live.begin(), live.end(), name) == live.end() && has(name)) out.push_back(name);
  }
  return out;
}

// True when this machine has a network interface `name` (with an address or without).
bool has_interface(const std::string& name) { return ::if_nametoindex(name.c_str()) != 0; }

// True when the device folder holds `name` (a disk the machine has).
bool has_device(const std::string& device_folder, const std::string& name) {
  struct stat st {};
  return name.find('/') == std::string::npos && name != "." && name != ".." &&
         ::lstat((device_folder + "/" + name).c_str(), &st) == 0;
}

// Why a section whose rule draws what this machine has drew nothing although
// the plugin's folders exist: "本机磁盘 vda 没有记录；数据中有 sda、sdb"; a thing
// the machine has but the rule refuses is named with the rule ("本机有磁盘 vda，
// 但 disk_name_pattern（…）不认可"). For another host's data, whose own folders
// are drawn, only the disk rule's refusal has a reason of its own; "" for the rest.
std::string live_reason(const GraphSection& section, const EmptySectionInput& input,
                        const std::vector<std::string>& plugin_names) {
  const LiveNames& live = input.live;
  const std::vector<std::string> there = items_of(plugin_names, section.prefix);
  const std::string data = there.empty() ? "" : "；数据中有 " + joined(there);
  if (input.owner == DataOwner::OtherHost) {
    if (section.rule != FolderRule::LiveDisks || !live.disks.empty() || there.empty()) return "";
    return "本节只绘制 " + shown_name("disk_name_pattern") + " 认可的磁盘，数据中的 " +
           joined(there) + " 不在其列";
  }
  switch (section.rule) {
    case FolderRule::LiveDisks: {
      const std::vector<std::string> others = refused(there, live.disks, [&](const std::string& n) {
        return has_device(input.device_folder, n);
      });
      if (!others.empty()) {
        return "本机有磁盘 " + joined(others) + "，但 " + shown_name("disk_name_pattern") +
               (input.disk_name_pattern.empty()
                    ? " "
                    : "（" + shown_name(input.disk_name_pattern) + "）") +
               "不认可" + data;
      }
      if (live.disks.empty()) {
        return "本节只绘制本机 " + shown_name(input.device_folder) + " 中 " +
               shown_name("disk_name_pattern") + " 认可的磁盘，本机没有这样的磁盘" + data;
      }
      return "本机磁盘 " + joined(live.disks) + " 没有记录" + data;
    }
    case FolderRule::LiveInterfaces: {
      const std::vector<std::string> others = refused(there, live.interfaces, has_interface);
      if (!others.empty()) {
        return "本机有网口 " + joined(others) + "，但没有地址，本节只绘制有地址的网口" + data;
      }
      if (live.interfaces.empty()) return "本节只绘制本机有地址的网口，本机没有这样的网口" + data;
      return "本机网口 " + joined(live.interfaces) + " 没有记录" + data;
    }
    case FolderRule::LiveProcessors:
      return "本机处理器 " + joined(live.processors) + " 没有记录（本节只绘制本机在线的处理器）" +
             data;
    default:
      return "";
  }
}

// Why one section drew nothing, looking at what the host folder holds and what
// the section's own rule admits.
std::string reason_for(const GraphSection& section, const EmptySectionInput& input,
                       const Listing& host, bool& plugin_missing) {
  const std::string plugin = section.plugin;
  const std::vector<std::string> there = plugin_folders(host.names, plugin);
  const bool config_says = input.collectd_config_read && !input.chosen_by_settings;
  if (!host.listed) return "无法列出数据文件夹 " + shown_name(input.data_folder);
  if (there.empty()) {
    if (config_says) {
      if (std::find(input.loaded_plugins.begin(), input.loaded_plugins.end(), plugin) ==
          input.loaded_plugins.end()) {
        plugin_missing = true;
        return "collectd 未加载 " + plugin + " 插件";
      }
      return "collectd 已加载 " + plugin +
             " 插件，但没有为本机记录任何数据（本机可能没有相应的硬件或对象）";
    }
    return "数据中未找到 " + plugin + " 插件的任何文件夹" +
           (input.collectd_config_read ? "（数据文件夹由本程序的设置指定）"
                                       : "（未能读取 collectd 的配置，无法判断是否加载了该插件）");
  }
  std::vector<std::string> selected;
  try {
    selected = selected_folders(section, input.data_folder, input.live);
  } catch (const Failure&) {
    return "无法列出数据文件夹 " + shown_name(input.data_folder);
  }
  std::vector<std::string> present;
  std::vector<std::string> missing;
  for (const std::string& file : section_files(section, selected)) {
    (is_file(input.data_folder + "/" + file) ? present : missing).push_back(file);
  }
  if (section.rule == FolderRule::AdmittedDisks && selected.empty()) {
    return "本节只绘制 sd*、hd*、nvm* 磁盘，数据中的 " + joined(there) + " 不在其列";
  }
  if (present.empty()) {
    std::string live = live_reason(section, input, there);
    if (!live.empty()) return live;
    const std::string example = one_file_there(input.data_folder, there);
    std::string why = "collectd 记录了 " + plugin + " 插件的数据，但没有本节所用的 " +
                      shown_name(section.shown) +
                      (example.empty() ? "" : "（数据中有 " + shown_name(example) + " 等）");
    if (section.id == SectionId::Processes) {
      why += "；要监控进程，请在 collectd 配置的 \\<Plugin processes> 中为每个进程添加 Process 行";
    }
    return why;
  }
  return "本节所需的文件不全：有 " + shown_name(present.front()) + "，缺少 " +
         shown_name(missing.empty() ? section.shown : missing.front());
}

}  // namespace

EmptySections explain_empty_sections(const std::vector<SectionResult>& sections,
                                     const EmptySectionInput& input) {
  EmptySections out;
  const Listing host = list_folder(input.data_folder);
  for (const SectionResult& section : sections) {
    if (section.images > 0) continue;
    const GraphSection& source = *section.section;
    out.findings.push_back({Level::NoData, source.heading,
                            reason_for(source, input, host, out.plugin_missing), source.heading,
                            Figure{}, Span{}, ItemKind::EmptySection});
  }
  return out;
}

}  // namespace kelmotra
