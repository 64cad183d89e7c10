#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph of the free memory blocks of node 0, zone Normal, by block size.
class BuddyInfoStateGraphGenerator {
 public:
  explicit BuddyInfoStateGraphGenerator(const GraphContext& context);

  // A list of one entry, that of generate_buddy_graph.
  std::vector<GraphEntry> generate_all_graphs();
  // Appends the entry of generate_buddy_graph to the list.
  void generate_graphs();
  // Draws buddyinfo.png, or returns "no image" when any of the eleven files is missing.
  GraphEntry generate_buddy_graph();

  GeneratorCore core;

 private:
  std::vector<GraphEntry> entries_;
};

}  // namespace kelmotra
