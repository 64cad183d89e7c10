#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph of the 1-, 5- and 15-minute load averages.
class LoadStateGraphGenerator {
 public:
  explicit LoadStateGraphGenerator(const GraphContext& context);

  // A list of one entry, that of generate_graph.
  std::vector<GraphEntry> generate_all_graphs();
  // Draws load.png, or returns "no image" when load/load.rrd is missing.
  GraphEntry generate_graph();

  GeneratorCore core;
};

}  // namespace kelmotra
