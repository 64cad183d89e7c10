#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// Per disk with a smart-* folder: an attribute graph of six SMART attributes and
// an overall graph of bad sectors, power cycles, power-on time and temperature.
class SmartGraphGenerator {
 public:
  explicit SmartGraphGenerator(const GraphContext& context);

  // The drawn images of every sd*, hd* and nvm* disk folder, in listing order;
  // never "no image".
  std::vector<GraphEntry> generate_all_graphs();
  // The attribute graph, then the overall graph, of the folder `absolutepath`
  // (with its closing "/"); only those drawn, 0 to 2.
  std::vector<GraphEntry> generate_graphs(const std::string& absolutepath,
                                          const std::string& diskname, bool isnvm);
  // "{diskname}_smart_attribute.png", or "no image" with a warning.
  GraphEntry attributes_graph(const std::string& absolutepath, const std::string& diskname);
  // "{diskname}_smart.png" from the NVMe or the SATA/IDE file names, or "no image".
  GraphEntry other_graph(const std::string& absolutepath, const std::string& diskname, bool isnvm);

  GeneratorCore core;
};

}  // namespace kelmotra
