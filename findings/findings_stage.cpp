#include "findings/findings_stage.h"

#include <algorithm>
#include <utility>

#include "findings/check_table.h"
#include "findings/findings_text.h"

namespace kelmotra {

FindingsStage::FindingsStage(CheckInput input, bool in_background) {
  if (in_background) {
    pending_ =
        std::async(std::launch::async, [input = std::move(input)] { return run_checks(input); });
  } else {
    done_ = run_checks(input);
  }
}

FindingsResult FindingsStage::finish(const std::vector<SectionResult>& sections,
                                     const EmptySectionInput& empty, std::vector<Finding> more) {
  CheckOutcome outcome = pending_.valid() ? pending_.get() : std::move(done_);
  EmptySections reasons = explain_empty_sections(sections, empty);
  std::vector<std::string> order;
  order.reserve(sections.size());
  for (const SectionResult& s : sections) order.emplace_back(graph_section(s.section).heading);
  // A section that drew nothing is told once, by its reason.
  std::erase_if(outcome.findings, [&](const Finding& f) {
    return std::any_of(reasons.findings.begin(), reasons.findings.end(),
                       [&](const Finding& r) { return r.section == f.section; });
  });
  for (Finding& reason : reasons.findings) outcome.findings.push_back(std::move(reason));
  for (Finding& item : more) outcome.findings.push_back(std::move(item));
  return {ordered_findings(std::move(outcome.findings), order), std::move(outcome.warnings),
          reasons.plugin_missing};
}

}  // namespace kelmotra
