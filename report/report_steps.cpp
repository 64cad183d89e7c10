#include "report/report_steps.h"

#include "records/generate_external_device_record.h"

namespace kelmotra {

std::vector<ReportStep> report_steps(std::span<const SectionRow> sections) {
  // The records are collected before the process section, as they always were.
  std::vector<ReportStep> steps;
  bool records = false;
  for (const SectionRow& row : sections) {
    if (row.section.id == SectionId::Processes && !records) {
      steps.push_back({nullptr});
      records = true;
    }
    steps.push_back({&row});
  }
  if (!records) steps.push_back({nullptr});
  return steps;
}

StepResult run_step(const ReportStep& step, const GraphContext& graphs,
                    const std::string& work_path) {
  if (step.graph != nullptr) return {step.graph->run(graphs), std::nullopt};
  // The login and audit records of the report's period, saved in the work folder.
  return {{}, ExternalDeviceRecord(work_path, graphs.window.start).Record()};
}

}  // namespace kelmotra
