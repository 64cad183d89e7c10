#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph of memory use by kind: used, buffered, cached, free.
class MemoryStateGraphGenerator {
 public:
  explicit MemoryStateGraphGenerator(const GraphContext& context);

  // A list of one entry, that of generate_mem_graph.
  std::vector<GraphEntry> generate_all_graphs();
  // Appends the entry of generate_mem_graph to the list.
  void generate_graphs();
  // Draws memory.png, or returns "no image" when any of the four files is missing.
  GraphEntry generate_mem_graph();

  GeneratorCore core;

 private:
  std::vector<GraphEntry> entries_;
};

}  // namespace kelmotra
