#pragma once

#include <string>
#include <vector>

#include "base/extended_regex.h"
#include "graphs/generator_core.h"

namespace kelmotra {

// Up to five graphs per disk named in /dev (for another host's data: per disk
// folder; merged operations, I/O time, bytes, operations, time per operation)
// from collectd's disk plugin folders.
class DiskGraphGenerator {
 public:
  // Core steps, then the disk-name scan of the context's device folder (for
  // another host's data, of the host folder's disk folders) with its name rule
  // into `partitions`.
  explicit DiskGraphGenerator(const GraphContext& context);

  // The entry names of `directory`, in listing order, that the POSIX extended
  // expression `pattern` matches at their start; empty, with an error-level
  // message, when it cannot be listed. Throws Failure for an invalid pattern.
  std::vector<std::string> get_disk_names(const std::string& directory,
                                          const std::string& pattern) const;
  // The same scan with an expression compiled already.
  std::vector<std::string> get_disk_names(const std::string& directory,
                                          const ExtendedRegex& expression) const;

  // The drawn images of every disk in `partitions`, in order; never "no image".
  std::vector<GraphEntry> generate_all_graphs();
  // The drawn images of the bare disk name `disk` (folder "disk-{disk}"), 0 to 5.
  std::vector<GraphEntry> generate_graphs(const std::string& disk);

  // Each draws one graph of the device folder `disk` ("disk-sda") and returns its
  // image path, or "no image" with a warning when its metric file is missing.
  GraphEntry generate_merged_graph(const std::string& disk);
  GraphEntry generate_io_time_graph(const std::string& disk);
  GraphEntry generate_octets_graph(const std::string& disk);
  GraphEntry generate_ops_graph(const std::string& disk);
  GraphEntry generate_time_graph(const std::string& disk);

  GeneratorCore core;
  // Disk and partition names found at construction.
  std::vector<std::string> partitions;
};

}  // namespace kelmotra
