#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One utilisation graph per online logical processor (for another host's data:
// per cpu-N folder with data), seven states each.
class CpusGraphGenerator {
 public:
  explicit CpusGraphGenerator(const GraphContext& context);

  // One entry per processor drawn, by index; "no image" where files are missing.
  std::vector<GraphEntry> generate_all_graphs();
  // Draws the graph of folder `cpu` ("cpu-N") and returns its entry.
  GraphEntry generate_combined_cpu_graph(const std::string& cpu);

  GeneratorCore core;

 private:
  DataOwner owner_;  // whose processors are drawn
  std::vector<GraphEntry> entries_;
};

}  // namespace kelmotra
