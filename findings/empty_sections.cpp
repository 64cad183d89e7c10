#include "findings/empty_sections.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

#include "base/failure.h"
#include "base/folder_entries.h"
#include "base/unique_fd.h"
#include "findings/figure_text.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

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

}  // namespace

EmptySections explain_empty_sections(const std::vector<SectionResult>& sections,
                                     const EmptySectionInput& input) {
  EmptySections out;
  const std::vector<std::string> names = folder_names(input.data_folder);
  for (const SectionResult& section : sections) {
    if (section.images > 0) continue;
    const GraphSection& source = graph_section(section.section);
    const std::string plugin = source.plugin;
    std::string why;
    if (!input.collectd_config_read || input.chosen_by_settings) {
      why = "未找到 " + shown_name(source.shown);
    } else if (std::find(input.loaded_plugins.begin(), input.loaded_plugins.end(), plugin) ==
               input.loaded_plugins.end()) {
      why = "collectd 未加载 " + plugin + " 插件";
      out.plugin_missing = true;
    } else if (plugin_folders(names, plugin).empty()) {
      why = "collectd 已加载 " + plugin +
            " 插件，但没有为本机记录任何数据（本机可能没有相应的硬件或对象）";
    } else {
      why =
          "collectd 记录了 " + plugin + " 插件的数据，但没有本节所用的 " + shown_name(source.shown);
    }
    out.findings.push_back({Level::NoData, source.heading, why, source.heading});
  }
  return out;
}

}  // namespace kelmotra
