/*
 * Draws one chart of three series, reading an average, a minimum and a maximum from each metric
 * file and printing all of them beside the line of averages. The drawing method returns its entry,
 * the step above it appends that entry to a public list, and the outermost call returns a copy of
 * the list. Nothing here empties the list, so repeated calls add to it.
 */
#include "graphs/generate_conntrack_graphs.h"

#include "graphs/graph_styles.h"
#include "graphs/state_rows.h"

namespace kelmotra {
namespace {

// Map order, drawing order and legend order; files in the folder "conntrack".
// clang-format off
constexpr StateRow kRows[] = {
    {"conntrack-max", "conntrack-max.rrd", Colors::FullRed, "Conntrack-max", "# 连接跟踪表的最大容量"},
    {"conntrack", "conntrack.rrd", Colors::FullBlue, "Conntrack", "# 当前活动的连接数量"},
    {"percent-used", "percent-used.rrd", Colors::FullGreen, "Percent-used", "# 连接跟踪表的使用率"},
};
// clang-format on

// Nine elements per row, after the first element "COMMENT:\n".
const std::vector<const char*> kRowElements = {
    "DEF:{state}avg={file}:value:AVERAGE",
    "DEF:{state}min={file}:value:MIN",
    "DEF:{state}max={file}:value:MAX",
    "LINE1:{state}avg{colour}:{legend}",
    "GPRINT:{state}min:MIN:%4.0lf Min,",
    "GPRINT:{state}avg:AVERAGE:%4.0lf Avg,",
    "GPRINT:{state}max:MAX:%4.0lf Max,",
    "GPRINT:{state}avg:LAST:%4.0lf Last,",
    "COMMENT:{description}\\n",
};

}  // namespace

ConntrackStateGraphGenerator::ConntrackStateGraphGenerator(const GraphContext& context)
    : core("generate_conntrack_graphs.ConntrackStateGraphGenerator", context) {}

std::vector<GraphEntry> ConntrackStateGraphGenerator::generate_all_graphs() {
  generate_graphs();
  return all_generated_files;
}

void ConntrackStateGraphGenerator::generate_graphs() {
  // A "no image" result is appended as well, so the list grows by one entry per call whether or
  // not a graph was drawn.
  all_generated_files.push_back(generate_conntrack_graph());
}

GraphEntry ConntrackStateGraphGenerator::generate_conntrack_graph() {
  const std::string folder = core.rrd_dir + "/conntrack";
  if (!core.check_all_present(state_files(kRows, folder))) return std::nullopt;

  std::vector<std::string> args =
      core.standard_args(core.image_path("conntrack.png"), "系统连接跟踪信息", "Entries");
  // State names prefix the series names: the row "conntrack" defines conntrackavg, conntrackmin
  // and conntrackmax, while "conntrack-max" defines conntrack-maxavg and so on. The hyphen keeps
  // the two sets apart.
  append_state_rows(args, kRowElements, kRows, folder);
  return core.draw(args, {"连接跟踪", "", ""});
}

}  // namespace kelmotra
