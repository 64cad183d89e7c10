/*
 * Draws one combined picture of shared memory, message queues and semaphores. A table of rows
 * gives the metric file, colour and texts of each series, and the same table drives both the
 * presence check and the drawing. generate_graph does the work, and generate_all_graphs wraps its
 * result in a list. A new series needs just a new row, but its file then becomes a condition for
 * the whole graph.
 */
#include "graphs/generate_ipc_graphs.h"

#include "graphs/graph_styles.h"
#include "graphs/state_rows.h"

namespace kelmotra {
namespace {

// Map order, drawing order and legend order; files relative to the host data directory.
// clang-format off
constexpr StateRow kRows[] = {
    {"shm-bytes-rss", "ipc-shm/bytes-rss.rrd", Colors::DeuteranopiaBlue, "Shm-bytes-rss", "# 共享内存实际使用量"},
    {"shm-bytes-swapped", "ipc-shm/bytes-swapped.rrd", Colors::DeuteranopiaGreen, "Shm-bytes-swapped", "# 共享内存段中被交换到磁盘的字节数"},
    {"shm-bytes-total", "ipc-shm/bytes-total.rrd", Colors::DeuteranopiaOrange, "Shm-bytes-total", "# 共享内存段的总字节数"},
    {"shm-segments", "ipc-shm/segments.rrd", Colors::DeuteranopiaPurple, "Shm-segments", "# 记录系统中共享内存段的数量"},
    {"msg-count-headers", "ipc-msg/count-headers.rrd", Colors::DeuteranopiaRed, "Msg-count-headers", "# 消息队列中头部数量"},
    {"msg-count-queues", "ipc-msg/count-queues.rrd", Colors::DeuteranopiaYellow, "Msg-count-queues", "# 系统中消息队列数量"},
    {"msg-count-space", "ipc-msg/count-space.rrd", Colors::FullBlue, "Msg-count-space", "# 消息队列中的空间数量"},
    {"sem-count-arrays", "ipc-sem/count-arrays.rrd", Colors::FullCyan, "Sem-count-arrays", "# 信号量数组数量"},
    {"sem-count-total", "ipc-sem/count-total.rrd", Colors::FullRed, "Sem-count-total", "# 信号量总数"},
};
// clang-format on

// Eight elements per row, after the first element "COMMENT:\n"; values in the
// order minimum, average, maximum, last.
const std::vector<const char*> kRowElements = {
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

IPCGraphGenerator::IPCGraphGenerator(const GraphContext& context)
    : core("generate_ipc_graphs.IPCGraphGenerator", context) {}

// The entry is appended even when it is empty, so the list has one element whether or not an image
// was drawn.
std::vector<GraphEntry> IPCGraphGenerator::generate_all_graphs() {
  std::vector<GraphEntry> entries;
  entries.push_back(generate_graph());
  return entries;
}

GraphEntry IPCGraphGenerator::generate_graph() {
  // All or nothing: if eight of the nine files exist, no image is drawn. The check comes first,
  // since rrdtool fails the whole graph when a DEF names a file that does not exist.
  if (!core.check_all_present(state_files(kRows, core.rrd_dir))) return std::nullopt;

  std::vector<std::string> args =
      core.standard_args(core.image_path("IPC.png"), "IPC 使用情况", "IPC");
  // Nine rows of eight elements add 72 arguments. The root is the same as in the check above,
  // because the rows carry their own subfolder, such as ipc-shm/segments.rrd.
  append_state_rows(args, kRowElements, kRows, core.rrd_dir);
  return core.draw(args, {"IPC 使用", "", ""});
}

}  // namespace kelmotra
