#pragma once

#include <future>
#include <string>
#include <vector>

#include "findings/check_run.h"
#include "findings/empty_sections.h"
#include "findings/finding.h"

namespace kelmotra {

// The findings section's items in order, the warnings of the data the checks
// had to leave out, and whether a section is empty because collectd does not
// load its plugin.
struct FindingsResult {
  std::vector<Finding> ordered;
  std::vector<std::string> warnings;
  bool plugin_missing = false;
};

// The checks of one report, started while the sections draw and finished once
// they all have: the outcome needs every section's images.
class FindingsStage {
 public:
  // Starts the checks over `input`: on a thread of their own when `in_background`
  // (the graphs are drawn by worker processes meanwhile), else here and now.
  FindingsStage(CheckInput input, bool in_background);

  // Waits for the checks, leaves out those of sections that drew nothing, adds
  // one reason per such section and the items of `more` (the records' own),
  // and orders the items in the sections' order.
  FindingsResult finish(const std::vector<SectionResult>& sections, const EmptySectionInput& empty,
                        std::vector<Finding> more = {});

 private:
  std::future<CheckOutcome> pending_;
  CheckOutcome done_;
};

}  // namespace kelmotra
