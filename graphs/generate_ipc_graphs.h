#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph of the IPC objects: shared memory, message queues and semaphores.
class IPCGraphGenerator {
 public:
  explicit IPCGraphGenerator(const GraphContext& context);

  // One entry: the image path, or "no image" when any of the nine files is missing.
  std::vector<GraphEntry> generate_all_graphs();
  // Draws the graph, or warns with the whole map and yields "no image".
  GraphEntry generate_graph();

  GeneratorCore core;
};

}  // namespace kelmotra
