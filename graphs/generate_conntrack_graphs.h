#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph of the connection-tracking table: its capacity, the live count and
// the share in use.
class ConntrackStateGraphGenerator {
 public:
  explicit ConntrackStateGraphGenerator(const GraphContext& context);

  // One entry: the image path, or "no image" when a file is missing.
  std::vector<GraphEntry> generate_all_graphs();
  // Appends the entry of generate_conntrack_graph to all_generated_files.
  void generate_graphs();
  // Draws the graph, or warns with the whole map and yields "no image".
  GraphEntry generate_conntrack_graph();

  GeneratorCore core;
  std::vector<GraphEntry> all_generated_files;
};

}  // namespace kelmotra
