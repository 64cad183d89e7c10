#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"
#include "graphs/graph_context.h"

namespace kelmotra {

// One graph section of the report: its level-2 heading and the generator that
// fills it, constructed with the graph context and asked once.
struct ReportSection {
  const char* heading;
  std::vector<GraphEntry> (*draw)(const GraphContext& context);
};

// The fourteen graph sections in report order.
const std::vector<ReportSection>& report_sections();

}  // namespace kelmotra
