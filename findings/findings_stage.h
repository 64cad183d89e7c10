#pragma once

#include <exception>
#include <string>
#include <thread>
#include <vector>

#include "findings/check_run.h"
#include "findings/empty_sections.h"
#include "findings/finding.h"

namespace kelmotra {

// The findings section's items in order, the warnings of the data the checks
// had to leave out, and whether a section is empty because collectd does not
// load its plugin; what each monitored process used, and whether the period
// holds no record at all, for the tables.
struct FindingsResult {
  std::vector<Finding> ordered;
  std::vector<std::string> warnings;
  bool plugin_missing = false;
  std::vector<ProcessUse> processes = {};
  bool nothing_recorded = false;
};

// The checks of one report, started while the sections draw and finished once
// they all have: the outcome needs every section's images. They run on a thread
// of their own and read the files through the source (in the run, a worker
// process: librrd never runs for them in the run's process).
class FindingsStage {
 public:
  // Starts the checks over `input` on their thread, each file read through `source`.
  FindingsStage(CheckInput input, SeriesSource& source);
  // cancel() unless finished.
  ~FindingsStage();
  FindingsStage(const FindingsStage&) = delete;
  FindingsStage& operator=(const FindingsStage&) = delete;

  // Waits for the checks, leaves out those of sections that drew nothing, adds
  // one reason per such section and the items of `more` (the records' own),
  // and orders the items in the sections' order. Throws what the checks' thread threw.
  FindingsResult finish(const std::vector<SectionResult>& sections, const EmptySectionInput& empty,
                        std::vector<Finding> more = {});

  // Stops the checks at once (the read in progress is abandoned) and returns the
  // warnings they noted so far; for a run that fails before the findings are
  // written. Empty when the checks were finished or cancelled already.
  std::vector<std::string> cancel();

 private:
  void wait();

  SeriesSource& source_;
  std::thread thread_;
  CheckOutcome outcome_;        // written by the thread, read after join
  std::exception_ptr failure_;  // what the thread threw, if anything
};

}  // namespace kelmotra
