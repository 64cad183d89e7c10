#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"
#include "graphs/graph_context.h"

namespace kelmotra {

// One image a section drew: its path, what it shows as its generator knew it,
// and the digest of its PNG as the process that drew it checked it ("" for none).
struct DrawnImage {
  std::string path;
  GraphLabel label;
  std::string png_digest;
};

// The protocol around every built generator: create the image folder, draw
// every graph, wait for the graphs handed to the renderer, log "Done". Returns
// the generator's entries ("no image" where a graph was skipped). Throws
// Failure: the image folder that cannot be created, or the first graph that
// could not be drawn.
template <class G>
std::vector<GraphEntry> run_protocol(G&& generator) {
  generator.core.create_output_dir();
  std::vector<GraphEntry> entries = generator.generate_all_graphs();
  generator.core.finish();
  generator.core.logger.info("Done");
  return entries;
}

// One graph section: generator G built on `context` (its name scans happen
// here), then run_protocol. Returns the drawn images in report order.
template <class G>
std::vector<DrawnImage> run_section(const GraphContext& context) {
  G generator(context);
  const std::vector<GraphEntry> entries = run_protocol(generator);
  std::vector<DrawnImage> drawn;
  for (const GraphEntry& entry : entries) {
    if (entry) {
      drawn.push_back({*entry, generator.core.label_of(*entry),
                       generator.core.renderer.take_checked_digest(*entry)});
    }
  }
  return drawn;
}

}  // namespace kelmotra
