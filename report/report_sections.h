#pragma once

#include <optional>
#include <string>
#include <vector>

#include "graphs/graph_context.h"
#include "graphs/section_run.h"
#include "records/generate_external_device_record.h"
#include "sections/section_table.h"

namespace kelmotra {

// One step of the report's body, in order: a graph section (its row of the
// section table, whose heading is the step's level-2 heading, and the run of its
// generator), or a step that adds no text (section null), such as collecting the
// activity records into the work folder.
// What one step did: the images drawn, in report order, and for the records
// step what it could read.
struct StepResult {
  std::vector<DrawnImage> images;
  std::optional<RecordsFound> records;
};

struct ReportSection {
  const GraphSection* section;
  // Runs the step over `graphs` in the work folder `work_path`.
  StepResult (*run)(const GraphContext& graphs, const std::string& work_path);
};

// The fourteen graph sections and the records step, in report order.
const std::vector<ReportSection>& report_sections();

}  // namespace kelmotra
