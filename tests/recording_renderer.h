#pragma once

#include <string>
#include <vector>

#include "graphs/graph_call.h"

namespace kelmotra::testing_support {

// Records every argument list instead of drawing; a graph context's renderer.
class RecordingRenderer : public GraphRenderer {
 public:
  void draw(const std::vector<std::string>& args) override { calls.push_back(args); }

  std::vector<std::vector<std::string>> calls;
};

}  // namespace kelmotra::testing_support
