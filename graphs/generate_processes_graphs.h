#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// Four graphs per process that collectd records in a folder "processes-{name}":
// process and thread count, CPU time, page faults and resident memory.
class ProcessesGraphGenerator {
 public:
  // Lists the host data directory for process names, then creates output_dir.
  // Throws Failure naming the directory when it cannot be listed.
  explicit ProcessesGraphGenerator(const GraphContext& context);

  // The names after "processes-" of the entries of `directory` that begin with
  // it, in the operating system's listing order, of whatever kind the entry is.
  // Throws Failure naming the directory when it cannot be listed.
  static std::vector<std::string> get_process_names(const std::string& directory);

  // Four entries per process of processes_list, "no image" entries in place.
  std::vector<GraphEntry> generate_all_graphs();
  // Appends the four entries of `process` to all_generated_files.
  void generate_graph(const std::string& process);

  // Each draws one graph of `process`, or yields "no image" with a warning when
  // its metric file is missing.
  GraphEntry generate_ps_count_graph(const std::string& process);
  GraphEntry generate_ps_cputime_graph(const std::string& process);
  GraphEntry generate_ps_pagefaults_graph(const std::string& process);
  GraphEntry generate_ps_rss_graph(const std::string& process);

  GeneratorCore core;
  std::vector<std::string> processes_list;
  std::vector<GraphEntry> all_generated_files;
};

}  // namespace kelmotra
