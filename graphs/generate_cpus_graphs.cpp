/*
 * Draws one utilisation graph per processor, stacking no values: each of the seven states is its
 * own line and area. generate_all_graphs picks the processor names by data owner, puts the
 * section's prefix before each and passes the folder name to generate_combined_cpu_graph, which
 * checks the files and then draws. The check takes its states from kFileOrder and the drawing from
 * kStates, so a state added to one table must be added to the other.
 */
#include "graphs/generate_cpus_graphs.h"

#include <string_view>

#include "graphs/graph_sections.h"
#include "graphs/graph_styles.h"
#include "graphs/metric_files.h"
#include "graphs/state_rows.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

// Drawing order.
constexpr StateRow kStates[] = {
    {"user", "cpu-user.rrd", Colors::DeuteranopiaBlue, "User", "# 用户进程执行时间"},
    {"system", "cpu-system.rrd", Colors::DeuteranopiaRed, "System", "# 内核进程执行时间"},
    {"softirq", "cpu-softirq.rrd", Colors::DeuteranopiaGreen, "Softirq", "# 软中断执行时间"},
    {"idle", "cpu-idle.rrd", Colors::LightGray, "Idle", "# CPU 空闲时间"},
    {"nice", "cpu-nice.rrd", Colors::DeuteranopiaPurple, "Nice", "# 优先级较低的用户进程执行时间"},
    {"interrupt", "cpu-interrupt.rrd", Colors::DeuteranopiaOrange, "Interrupt", "# 硬中断执行时间"},
    {"wait", "cpu-wait.rrd", Colors::DeuteranopiaYellow, "Wait", "# CPU 等待 I/O 操作时间"},
};

// The order of the file table, in which the missing-file warning lists the map.
constexpr const char* kFileOrder[] = {"idle",   "interrupt", "nice", "softirq",
                                      "system", "user",      "wait"};

// Eight elements per state, after the first element "COMMENT:\n".
const std::vector<const char*> kStateElements = {
    "DEF:{state}={file}:value:AVERAGE",
    "LINE1:{state}{colour}:{legend}",
    "AREA:{state}{colour}80",
    "GPRINT:{state}:MIN:%1.2lf Min,",
    "GPRINT:{state}:AVERAGE:%1.2lf Avg,",
    "GPRINT:{state}:MAX:%1.2lf Max,",
    "GPRINT:{state}:LAST:%1.2lf Last",
    "COMMENT:{description}\\n",
};

}  // namespace

CpusGraphGenerator::CpusGraphGenerator(const GraphContext& context)
    : core("generate_cpus_graphs.CpusGraphGenerator", context), owner_(context.owner) {}

std::vector<GraphEntry> CpusGraphGenerator::generate_all_graphs() {
  const GraphSection& section = graph_section(SectionId::Cpu);
  const char* prefix = section.prefix;
  // Names from online_processor_names may lack files and then yield an empty entry; for another
  // owner the names come from what was recorded under rrd_dir.
  const std::vector<std::string> names = owner_ == DataOwner::ThisMachine
                                             ? online_processor_names()
                                             : recorded_items(section, core.rrd_dir);
  for (const std::string& name : names) {
    entries_.push_back(generate_combined_cpu_graph(prefix + name));
  }
  // Returns a copy; entries_ itself is kept, so a second call on the same object returns the
  // earlier entries followed by the new ones.
  return entries_;
}

GraphEntry CpusGraphGenerator::generate_combined_cpu_graph(const std::string& cpu) {
  FileMap files;
  for (const char* state : kFileOrder) {
    // "idle" becomes "cpu-idle.rrd", which has to equal the file name in the kStates row, or the
    // check would test another file than the one drawn.
    files.emplace_back(state, core.metric_path(cpu, std::string("cpu-") + state + ".rrd"));
  }
  std::string image = core.subject_image_path(cpu, "utilization");
  // One missing state is enough to give up the graph.
  if (!core.check_all_present(files)) return std::nullopt;

  std::vector<std::string> args = core.standard_args(image, cpu + " 利用率", "Jiffies", "100");
  append_state_rows(args, kStateElements, kStates, core.rrd_dir + "/" + cpu);
  const std::string_view prefix = graph_section(SectionId::Cpu).prefix;
  // Cuts the prefix off by length without comparing it, so `cpu` must start with it: "cpu-3" is
  // captioned "3".
  return core.draw(args, {"利用率", "处理器", cpu.substr(prefix.size())});
}

}  // namespace kelmotra
