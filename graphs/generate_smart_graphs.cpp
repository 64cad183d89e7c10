/*
 * Draws up to two SMART graphs per disk: one of named attributes and one of overall health.
 * generate_all_graphs scans the SMART folders, filters them by disk name and passes each to
 * generate_graphs. From there both graphs follow the same path: a row table is reduced to the rows
 * whose file exists, and draw_smart_graph turns those into rrdtool elements. No results are kept
 * in the object, so each call scans afresh.
 */
#include "graphs/generate_smart_graphs.h"

#include <sys/stat.h>

#include "graphs/element_template.h"
#include "graphs/graph_styles.h"
#include "graphs/metric_files.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

// Describes one plotted series. Both tables use this type, but the attribute rows leave nvme_file
// null.
struct SmartRow {
  // Becomes the rrdtool variable name that the LINE2 and GPRINT elements refer to, so it must be
  // unique within a table.
  const char* var;
  const char* file;       // a SATA or IDE disk's file; the attribute file of both kinds
  // Must be set in every row of kOverallRows: other_graph appends it to a std::string for NVMe
  // disks, and appending a null pointer is undefined behaviour.
  const char* nvme_file;  // an NVMe disk's file of the overall graph
  const char* colour;
  const char* legend;
  const char* description;
};

// Attribute graph rows, in drawing order; the file is the variable name + ".rrd".
constexpr SmartRow kAttributeRows[] = {
    {"smart_attribute-available-reserved-space", "smart_attribute-available-reserved-space.rrd",
     nullptr, Colors::DeuteranopiaGreen, "Smart_attribute-available-reserved-space",
     "# 硬盘中可用的保留空间"},
    {"smart_attribute-power-on-hours", "smart_attribute-power-on-hours.rrd", nullptr,
     Colors::DeuteranopiaOrange, "Smart_attribute-power-on-hours", "# 硬盘的累计开机时间"},
    {"smart_attribute-reallocated-sector-count", "smart_attribute-reallocated-sector-count.rrd",
     nullptr, Colors::DeuteranopiaPurple, "Smart_attribute-reallocated-sector-count",
     "# 已重新分配的扇区数量"},
    {"smart_attribute-temperature-celsius-2", "smart_attribute-temperature-celsius-2.rrd", nullptr,
     Colors::DeuteranopiaRed, "Smart_attribute-temperature-celsius-2", "# 硬盘的温度"},
    {"smart_attribute-total-lbas-read", "smart_attribute-total-lbas-read.rrd", nullptr,
     Colors::DeuteranopiaYellow, "Smart_attribute-total-lbas-read",
     "# 从硬盘读取的逻辑块地址(LBA)的总数"},
    {"smart_attribute-total-lbas-written", "smart_attribute-total-lbas-written.rrd", nullptr,
     Colors::DeuteranopiaBlue, "Smart_attribute-total-lbas-written",
     "# 向硬盘写入的逻辑块地址(LBA)的总数"},
};

// Overall graph rows, in drawing order.
constexpr SmartRow kOverallRows[] = {
    {"smart_badsectors", "smart_badsectors.rrd", "nvme_badsectors.rrd", Colors::DeuteranopiaGreen,
     "Smart_badsectors", "# 跟踪硬盘运行期间检测到的坏块总数"},
    {"smart_powercycles", "smart_powercycles.rrd", "nvme_power_cycles.rrd",
     Colors::DeuteranopiaOrange, "Smart_powercycles",
     "# 记录硬盘的开/关次数。频繁的电源循环可能会影响硬盘的寿命"},
    {"smart_poweron", "smart_poweron.rrd", "nvme_power_on_hours.rrd", Colors::DeuteranopiaPurple,
     "Smart_poweron", "# 追踪硬盘开机的累计时长"},
    {"smart_temperature", "smart_temperature.rrd", "nvme_temperature.rrd", Colors::DeuteranopiaRed,
     "Smart_temperature", "# 磁盘温度"},
};

// The seven elements of one row; {source} is "current" or "value".
constexpr const char* kRowElements[] = {
    "DEF:{var}={file}:{source}:AVERAGE", "LINE2:{var}{colour}:{legend}",
    "GPRINT:{var}:AVERAGE:%1.2lf Avg,",  "GPRINT:{var}:MIN:%1.2lf Min,",
    "GPRINT:{var}:MAX:%1.2lf Max,",      "GPRINT:{var}:LAST:%1.2lf Last",
    "COMMENT:{description}\\n",
};

// This generator tests mere existence: any kind of entry, links followed.
bool exists(const std::string& path) {
  // Only the return code is used. Any failure of stat counts as absence, so a dangling link or a
  // folder that may not be searched gives false just like a missing file.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Pairs a table row with the full path already found for it, so the path is built once and the
// drawing step needs no knowledge of the disk kind.
struct PresentRow {
  // Points into one of the constant tables above, which live as long as the program.
  const SmartRow* row;
  std::string path;
};

// Draws one graph from the rows whose file exists. It is drawn when at least one
// row's file exists: collectd never writes nvme_badsectors.rrd, so demanding all
// four files would leave every NVMe disk without its overall graph.
GraphEntry draw_smart_graph(GeneratorCore& core, const std::vector<PresentRow>& rows,
                            const char* source, const std::string& image, const std::string& title,
                            const char* warning, const GraphLabel& label) {
  // With no rows there would be no series to plot, so the warning replaces the drawing. A graph
  // with only some of its rows is drawn without a warning here.
  if (rows.empty()) {
    core.logger.warning(warning);
    return std::nullopt;
  }
  std::vector<std::string> args = core.standard_args(image, title, "Smart");
  // Rows keep their table order, and each carries its own colour, so a missing file leaves a gap
  // in the legend but does not recolour the others.
  for (const PresentRow& present : rows) {
    const SmartRow& row = *present.row;
    // One set of values serves all elements of the row. For smart_temperature with source value,
    // the first element becomes DEF:smart_temperature={path}:value:AVERAGE.
    const Substitutions values = {
        {"var", row.var},       {"file", element_path(present.path)},
        {"source", source},     {"colour", row.colour},
        {"legend", row.legend}, {"description", row.description},
    };
    // Adds seven elements per row, so an NVMe disk with three of the four overall files gets 21.
    // The DEF comes first because the others refer to its variable.
    for (const char* element : kRowElements) args.push_back(fill_template(element, values));
  }
  return core.draw(args, label);
}

}  // namespace

SmartGraphGenerator::SmartGraphGenerator(const GraphContext& context)
    : core("generate_smart_graphs.SmartGraphGenerator", context) {}

std::vector<GraphEntry> SmartGraphGenerator::generate_all_graphs() {
  std::vector<GraphEntry> entries;
  for (const std::string& folder : smart_folders(core.rrd_dir)) {
    const std::string diskname = smart_disk_name(folder);
    // A rejected disk is passed over before any file test, so it produces neither entries nor
    // missing-file warnings.
    if (!smart_disk_admitted(diskname)) continue;
    // The trailing slash is required, since the graph methods append file names directly to this
    // path. The returned temporary vector lives until the loop ends, which is why its entries can
    // be moved out.
    for (GraphEntry& drawn : generate_graphs(core.rrd_dir + "/" + folder + "/", diskname,
                                             smart_disk_is_nvme(diskname))) {
      entries.push_back(std::move(drawn));
    }
  }
  return entries;
}

// Unlike the single-graph methods, this drops empty entries, so the result holds 0 to 2 images and
// a position does not tell which graph it is.
std::vector<GraphEntry> SmartGraphGenerator::generate_graphs(const std::string& absolutepath,
                                                             const std::string& diskname,
                                                             bool isnvm) {
  std::vector<GraphEntry> drawn;
  // The condition tests whether the entry holds a value, not what the path says.
  if (GraphEntry entry = attributes_graph(absolutepath, diskname)) drawn.push_back(entry);
  if (GraphEntry entry = other_graph(absolutepath, diskname, isnvm)) drawn.push_back(entry);
  return drawn;
}

GraphEntry SmartGraphGenerator::attributes_graph(const std::string& absolutepath,
                                                 const std::string& diskname) {
  std::vector<PresentRow> rows;
  // Iterates by reference because the address of row is kept; with a copy, every stored pointer
  // would dangle after its iteration.
  for (const SmartRow& row : kAttributeRows) {
    std::string path = absolutepath + row.file;
    if (exists(path)) rows.push_back({&row, std::move(path)});
  }
  // Attribute files are read through the data source current, the overall files through value. The
  // image suffixes smart_attribute and smart also differ, which keeps the two graphs of one disk
  // apart.
  return draw_smart_graph(
      core, rows, "current", core.subject_image_path(diskname, "smart_attribute"),
      " " + diskname + " smart 监控磁盘属性类健康情况",
      "Some smart attribute RRD files are missing.", {"SMART 属性", "磁盘", diskname});
}

GraphEntry SmartGraphGenerator::other_graph(const std::string& absolutepath,
                                            const std::string& diskname, bool isnvm) {
  std::vector<PresentRow> rows;
  for (const SmartRow& row : kOverallRows) {
    // The disk kind changes only the file name. Variable, colour and legend stay the same, so
    // nvme_temperature.rrd is still drawn as Smart_temperature.
    std::string path = absolutepath + (isnvm ? row.nvme_file : row.file);
    if (exists(path)) rows.push_back({&row, std::move(path)});
  }
  return draw_smart_graph(core, rows, "value", core.subject_image_path(diskname, "smart"),
                          " " + diskname + " smart 监控磁盘健康总体情况",
                          "Some smart other RRD files are missing.",
                          {"SMART 总体健康", "磁盘", diskname});
}

}  // namespace kelmotra
