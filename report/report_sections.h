#pragma once

#include <string>
#include <vector>

#include "graphs/generator_core.h"

namespace kelmotra {

// One graph section of the report: its level-2 heading and the generator that
// fills it, constructed with (image folder, window start) and asked once.
struct ReportSection {
  const char* heading;
  std::vector<GraphEntry> (*draw)(const std::string& image_dir, const std::string& start_time);
};

// The fourteen graph sections in report order.
const std::vector<ReportSection>& report_sections();

}  // namespace kelmotra
