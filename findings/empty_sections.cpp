#include "findings/empty_sections.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/failure.h"
#include "base/folder_entries.h"
#include "base/unique_fd.h"
#include "findings/figure_text.h"

namespace kelmotra {
namespace {

// A graph section, the collectd plugin that records its files, and the files it draws.
struct SectionSource {
  const char* heading;
  const char* plugin;
  const char* files;
};

constexpr SectionSource kSources[] = {
    {"CPU利用率", "cpu", "cpu-N/cpu-*.rrd"},
    {"CPU温度", "sensors", "sensors-coretemp-isa-0000/temperature-temp1.rrd"},
    {"系统平均负载", "load", "load/load.rrd"},
    {"系统磁盘监控", "disk", "disk-*/disk_*.rrd"},
    {"磁盘Smart监控", "smart", "smart-*/smart_*.rrd"},
    {"系统内存监控", "memory", "memory/memory-*.rrd"},
    {"系统网口监控", "interface", "interface-*/if_*.rrd"},
    {"系统内存分配情况的历史数据", "buddyinfo", "buddyinfo-Node0_Normal/freepages-*.rrd"},
    {"系统上的连接跟踪信息", "conntrack", "conntrack/conntrack*.rrd"},
    {"文件系统的使用信息", "df", "df-root、df-boot/df_complex-*.rrd"},
    {"大页内存使用信息", "hugepages", "hugepages-*/vmpage_number-*.rrd"},
    {"IPC 使用信息", "ipc", "ipc-shm、ipc-msg、ipc-sem 中的文件"},
    {"文件句柄使用信息", "fhcount", "fhcount/file_handles-*.rrd"},
    {"用户进程监控", "processes", "processes-*/ps_*.rrd"},
};

// The names of the host folder's entries; empty when it cannot be listed.
std::vector<std::string> folder_names(const std::string& folder) {
  const UniqueFd handle(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (handle.get() < 0) return {};
  try {
    return folder_entries(handle.get(), folder);
  } catch (const Failure&) {
    return {};
  }
}

// True when collectd wrote a folder for `plugin`: "{plugin}" or "{plugin}-…".
bool records(const std::vector<std::string>& names, const std::string& plugin) {
  return std::any_of(names.begin(), names.end(), [&](const std::string& name) {
    return name == plugin || name.rfind(plugin + "-", 0) == 0;
  });
}

}  // namespace

EmptySections explain_empty_sections(const std::vector<SectionResult>& sections,
                                     const EmptySectionInput& input) {
  EmptySections out;
  const std::vector<std::string> names = folder_names(input.data_folder);
  for (const SectionResult& section : sections) {
    if (section.images > 0) continue;
    const auto source =
        std::find_if(std::begin(kSources), std::end(kSources),
                     [&](const SectionSource& s) { return section.heading == s.heading; });
    if (source == std::end(kSources)) continue;
    const std::string plugin = source->plugin;
    std::string why;
    if (!input.collectd_config_read || input.chosen_by_settings) {
      why = "未找到 " + shown_name(source->files);
    } else if (std::find(input.loaded_plugins.begin(), input.loaded_plugins.end(), plugin) ==
               input.loaded_plugins.end()) {
      why = "collectd 未加载 " + plugin + " 插件";
      out.plugin_missing = true;
    } else if (!records(names, plugin)) {
      why = "collectd 已加载 " + plugin +
            " 插件，但没有为本机记录任何数据（本机可能没有相应的硬件或对象）";
    } else {
      why = "collectd 记录了 " + plugin + " 插件的数据，但没有本节所用的 " +
            shown_name(source->files);
    }
    out.findings.push_back({Level::NoData, section.heading, why, section.heading});
  }
  return out;
}

}  // namespace kelmotra
