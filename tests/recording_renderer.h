#pragma once

#include <string>
#include <vector>

#include "graphs/graph_call.h"

namespace kelmotra::testing_support {

// Records every argument list instead of drawing; installed for its lifetime.
class RecordingRenderer : public GraphRenderer {
 public:
  RecordingRenderer() : scope_(*this) {}
  void draw(const std::vector<std::string>& args) override { calls.push_back(args); }

  std::vector<std::vector<std::string>> calls;

 private:
  ScopedGraphRenderer scope_;
};

}  // namespace kelmotra::testing_support
