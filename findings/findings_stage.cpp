/*
 * Runs the checks on a thread of their own while the caller goes on, then merges their findings
 * with the reasons for empty sections. The thread fills in the outcome or the failure, and both
 * are read only after the join, so no lock is needed. The source must outlive the stage.
 */
#include "findings/findings_stage.h"

#include <algorithm>
#include <utility>

#include "findings/check_table.h"
#include "findings/findings_text.h"

namespace kelmotra {

FindingsStage::FindingsStage(CheckInput input, SeriesSource& source) : source_(source) {
  // Started in the body, when outcome_ and failure_, declared after thread_, already exist.
  thread_ = std::thread([this, input = std::move(input)] {
    try {
      outcome_ = run_checks(input, source_);
    } catch (...) {
      failure_ = std::current_exception();
    }
  });
}

FindingsStage::~FindingsStage() { cancel(); }

void FindingsStage::wait() {
  if (thread_.joinable()) thread_.join();
}

std::vector<std::string> FindingsStage::cancel() {
  if (!thread_.joinable()) return {};
  // Cancelled before the join, which would otherwise last until the checks ran through.
  source_.cancel();
  wait();
  return std::move(outcome_.warnings);
}

FindingsResult FindingsStage::finish(const std::vector<SectionResult>& sections,
                                     const EmptySectionInput& empty, std::vector<Finding> more) {
  wait();
  if (failure_) std::rethrow_exception(failure_);
  CheckOutcome outcome = std::move(outcome_);
  EmptySections reasons = explain_empty_sections(sections, empty);
  std::vector<std::string> order;
  order.reserve(sections.size());
  for (const SectionResult& s : sections) order.emplace_back(s.section->heading);
  // A section that drew nothing is told once, by its reason.
  std::erase_if(outcome.findings, [&](const Finding& f) {
    return std::any_of(reasons.findings.begin(), reasons.findings.end(),
                       [&](const Finding& r) { return r.section == f.section; });
  });
  // Added only after the erase, which would otherwise match them too.
  for (Finding& reason : reasons.findings) outcome.findings.push_back(std::move(reason));
  for (Finding& item : more) outcome.findings.push_back(std::move(item));
  return {ordered_findings(std::move(outcome.findings), order), std::move(outcome.warnings),
          reasons.plugin_missing, std::move(outcome.processes), outcome.nothing_recorded};
}

}  // namespace kelmotra
