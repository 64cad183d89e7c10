#include "findings/check_table.h"

#include "findings/checks.h"

namespace kelmotra {
namespace {

// The checks, in the order of the sections they belong to; the restart and data
// completeness, which belong to none, last (completeness looks at all the others).
constexpr void (*kChecks[])(CheckRun&) = {
    check_processors,  check_temperatures, check_load,         check_smart,        check_memory,
    check_interfaces,  check_conntrack,    check_file_systems, check_file_handles, check_processes,
    measure_processes, check_restart,      check_completeness,
};

}  // namespace

CheckOutcome run_checks(const CheckInput& input, SeriesSource& source) {
  CheckRun run(input, source);
  try {
    for (void (*check)(CheckRun&) : kChecks) {
      run.begin_check();
      check(run);
      run.end_check();
    }
    run.add_clock_warning();
  } catch (const FetchCancelled&) {
    run.end_check();
  }
  return run.take();
}

}  // namespace kelmotra
