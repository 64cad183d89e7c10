#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph of free and used huge pages for every hugepages-* folder.
class HugePageGraphGenerator {
 public:
  explicit HugePageGraphGenerator(const GraphContext& context);

  // A list of one entry, that of generate_graph.
  std::vector<GraphEntry> generate_all_graphs();
  // Draws vmpage_number.png with two series per folder, in listing order; "no
  // image" at the first missing file (error level) or when no folder matched.
  GraphEntry generate_graph();

  GeneratorCore core;
};

// The series name of a huge-page metric file: the last two "-" pieces of its
// folder and the last "-" piece of its file name before the first ".", joined
// by "-" (".../hugepages-mm-2048Kb/vmpage_number-free.rrd" gives mm-2048Kb-free).
std::string huge_page_series_name(const std::string& path);

}  // namespace kelmotra
