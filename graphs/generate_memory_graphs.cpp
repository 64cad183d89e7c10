/*
 * Draws the host's memory use by kind into one image. The table of states gives file, colour and
 * texts, and drives both the presence check and the drawing. generate_all_graphs calls
 * generate_graphs, which appends the result of generate_mem_graph to entries_, and then returns a
 * copy of that list.
 */
#include "graphs/generate_memory_graphs.h"

#include "graphs/graph_styles.h"
#include "graphs/state_rows.h"

namespace kelmotra {
namespace {

// File table and drawing order alike. The values are bytes.
constexpr StateRow kStates[] = {
    {"used", "memory-used.rrd", Colors::FullRed, "Used",
     "# 已使用内存，被系统和进程占用的内存总量"},
    {"buffered", "memory-buffered.rrd", Colors::FullYellow, "Buffered",
     "# 缓冲区内存，用于提高块设备操作的效率"},
    {"cached", "memory-cached.rrd", Colors::HalfGreen, "Cached",
     "# 缓存内存，用于加快对频繁访问数据的处理速度"},
    {"free", "memory-free.rrd", Colors::LightGray, "Free",
     "# 空闲内存，未被任何进程或系统缓存使用"},
};

// The nine elements of one state: lines and areas in bytes, values printed in MB.
constexpr const char* kStateElements[] = {
    "DEF:{state}={file}:value:AVERAGE:step=1",
    "CDEF:{state}MB={state},1048576,/",
    "LINE1:{state}{colour}:{legend}",
    "AREA:{state}{colour}80",
    "GPRINT:{state}MB:MIN:%1.2lf Min MB,",
    "GPRINT:{state}MB:AVERAGE:%1.2lf Avg MB,",
    "GPRINT:{state}MB:MAX:%1.2lf Max MB,",
    "GPRINT:{state}MB:LAST:%1.2lf Last MB",
    "COMMENT:{description}\\n",
};

}  // namespace

MemoryStateGraphGenerator::MemoryStateGraphGenerator(const GraphContext& context)
    : core("generate_memory_graphs.MemoryStateGraphGenerator", context) {}

// The list is not cleared first: one call on a new generator returns one entry, a second call
// returns two.
std::vector<GraphEntry> MemoryStateGraphGenerator::generate_all_graphs() {
  generate_graphs();
  return entries_;
}

void MemoryStateGraphGenerator::generate_graphs() { entries_.push_back(generate_mem_graph()); }

GraphEntry MemoryStateGraphGenerator::generate_mem_graph() {
  // The table holds bare file names, so the memory folder is added here and passed to both the
  // check and the drawing.
  const std::string folder = core.rrd_dir + "/memory";
  const std::string image = core.image_path("memory.png");
  // One missing file of the four is enough to give up the image, and this happens before any
  // argument is built.
  if (!core.check_all_present(state_files(kStates, folder))) return std::nullopt;

  std::vector<std::string> args = core.standard_args(image, "系统内存使用", "Bytes");
  // Four states of nine elements add 36 arguments. The states are not stacked: each area starts at
  // zero and is painted over the ones before it, free last. The printed figures come from the MB
  // series, where 536870912 / 1048576 shows as 512.00.
  append_state_rows(args, kStateElements, kStates, folder);
  return core.draw(args, {"内存使用", "", ""});
}

}  // namespace kelmotra
