#pragma once

#include <optional>
#include <span>
#include <string>
#include <vector>

#include "graphs/graph_context.h"
#include "graphs/graph_sections.h"
#include "graphs/section_run.h"
#include "records/generate_external_device_record.h"

namespace kelmotra {

// One step of the report's body: a graph section (its row, whose heading is the
// step's level-2 heading), or, with `graph` null, collecting the login and
// audit records into the work folder, which adds no text.
struct ReportStep {
  const SectionRow* graph = nullptr;
};

// What one step did: the images drawn, in report order, and for the records
// step what it could read.
struct StepResult {
  std::vector<DrawnImage> images;
  std::optional<RecordsFound> records;
};

// The report's body in order: every row of `sections`, and the records step
// just before the process section (at the end when there is none).
std::vector<ReportStep> report_steps(std::span<const SectionRow> sections);

// Runs `step` over `graphs` in the work folder `work_path`.
StepResult run_step(const ReportStep& step, const GraphContext& graphs,
                    const std::string& work_path);

}  // namespace kelmotra
