#include "graphs/generate_fhcount_graphs.h"

#include "graphs/graph_styles.h"
#include "graphs/state_rows.h"

namespace kelmotra {
namespace {

// Map order, drawing order and legend order; files relative to the host data directory.
// clang-format off
constexpr StateRow kRows[] = {
    {"filehandle_unused", "fhcount/file_handles-unused.rrd", Colors::DeuteranopiaOrange, "Filehandle_unused", "# 系统中未使用的文件句柄数量"},
    {"filehandle_used", "fhcount/file_handles-used.rrd", Colors::DeuteranopiaGreen, "Filehandle_used", "# 系统中正在使用的文件句柄数量"},
};
// clang-format on

// Eight elements per row, after the first element "COMMENT:\n"; values in the
// order average, minimum, maximum, last.
const std::vector<const char*> kRowElements = {
    "DEF:{state}={file}:value:AVERAGE", "LINE1:{state}{colour}:{legend}",
    "AREA:{state}{colour}80",           "GPRINT:{state}:AVERAGE:%1.2lf Avg,",
    "GPRINT:{state}:MIN:%1.2lf Min,",   "GPRINT:{state}:MAX:%1.2lf Max,",
    "GPRINT:{state}:LAST:%1.2lf Last",  "COMMENT:{description}\\n",
};

}  // namespace

FhcountGraphGenerator::FhcountGraphGenerator(const GraphContext& context)
    : core("generate_fhcount_graphs.FhcountGraphGenerator", context) {}

std::vector<GraphEntry> FhcountGraphGenerator::generate_all_graphs() {
  std::vector<GraphEntry> entries;
  entries.push_back(generate_graph());
  return entries;
}

GraphEntry FhcountGraphGenerator::generate_graph() {
  if (!core.check_all_present(state_files(kRows, core.rrd_dir))) return std::nullopt;

  std::vector<std::string> args = core.standard_args(core.image_path("FileHandleCount.png"),
                                                     "文件句柄使用情况", "File Handle Count");
  append_state_rows(args, kRowElements, kRows, core.rrd_dir);
  return core.draw(args, {"文件句柄", "", ""});
}

}  // namespace kelmotra
