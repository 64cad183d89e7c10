#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph of the processor package temperature from the coretemp sensor.
class CputempGraphGenerator {
 public:
  explicit CputempGraphGenerator(const GraphContext& context);

  // A list of one entry, that of generate_cpu_temp_graph.
  std::vector<GraphEntry> generate_all_graphs();
  // Draws temperature-temp1.png, or returns "no image" when its file is missing.
  GraphEntry generate_cpu_temp_graph();

  GeneratorCore core;
};

}  // namespace kelmotra
