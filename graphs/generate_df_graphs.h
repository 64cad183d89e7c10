#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One usage graph per file system, boot then root: free and used space as
// shares of their sum, with the byte amounts printed.
class DfGraphGenerator {
 public:
  // Sets filesystems to "boot", "root", then creates output_dir.
  explicit DfGraphGenerator(const GraphContext& context);

  // Two entries, boot then root; "no image" where a file is missing.
  std::vector<GraphEntry> generate_all_graphs();
  // Appends the entry of the folder "df-{fs}" to all_generated_files.
  void generate_graphs(const std::string& fs);
  // Draws the graph of the folder `fs_rrd_path` ("df-root"). A missing file is
  // reported as one plain line on standard output, not in the log.
  GraphEntry generate_combined_fs_graph(const std::string& fs_rrd_path);

  GeneratorCore core;
  std::vector<std::string> filesystems;
  std::vector<GraphEntry> all_generated_files;
};

}  // namespace kelmotra
