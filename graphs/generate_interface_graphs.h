#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

struct ifaddrs;

namespace kelmotra {

// Four graphs per network interface of the live host (for another host's data:
// per interface folder): dropped packets, errors, octets and packets, each
// split into sent and received.
class InterfaceStateGraphGenerator {
 public:
  // Takes the interface names from the operating system once (for another
  // host's data, from the host folder), then creates output_dir.
  explicit InterfaceStateGraphGenerator(const GraphContext& context);

  // The names of the interfaces that have addresses, each once, in the order in
  // which getifaddrs enumerates them, loopback included. Throws Failure when the
  // enumeration fails.
  static std::vector<std::string> get_interface_names();
  // The names in a getifaddrs list that carry an address (an entry without one,
  // such as the link entry of a tunnel with no address, does not count), each
  // once, at the place of its first such entry.
  static std::vector<std::string> names_with_addresses(const struct ifaddrs* addresses);

  // Four entries per interface of interface_list, "no image" entries in place.
  std::vector<GraphEntry> generate_all_graphs();
  // Appends the four entries of `interface` to all_generated_files.
  void generate_graph(const std::string& interface);

  // Each draws one graph of `interface`, or yields "no image" with a warning
  // when its metric file is missing.
  GraphEntry generate_dropped_graph(const std::string& interface);
  GraphEntry generate_errors_graph(const std::string& interface);
  GraphEntry generate_octets_graph(const std::string& interface);
  GraphEntry generate_packets_graph(const std::string& interface);

  GeneratorCore core;
  std::vector<std::string> interface_list;
  std::vector<GraphEntry> all_generated_files;
};

}  // namespace kelmotra
