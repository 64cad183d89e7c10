#include "findings/check_table.h"

#include <cmath>
#include <cstdlib>
#include <string_view>
#include <tuple>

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

// The checks that file rows of the resource table, run again over the last period.
constexpr void (*kResourceChecks[])(CheckRun&) = {
    check_processors, check_temperatures, check_load,         check_smart,        check_memory,
    check_interfaces, check_conntrack,    check_file_systems, check_file_handles,
};

// The same resource in both periods: its section, subject and graphs' name.
bool same_resource(const Finding& a, const Finding& b) {
  return std::tie(a.section, a.subject, a.resource) == std::tie(b.section, b.subject, b.resource);
}

// Gives each row of the resource table in `outcome` its figure over the period
// of the same length just before `input`'s, run through `source` (each file
// the resource checks read fetched once more); nothing once `source` is cancelled.
void add_previous_period(const CheckInput& input, SeriesSource& source, CheckOutcome& outcome) {
  CheckInput last = input;
  last.end = input.start;
  last.start = input.start - (input.end - input.start);
  CheckRun run(last, source);
  try {
    for (void (*check)(CheckRun&) : kResourceChecks) {
      run.begin_check();
      check(run);
      run.end_check();
    }
  } catch (const FetchCancelled&) {
    return;
  }
  const std::vector<Finding>& before = run.findings();
  for (Finding& f : outcome.findings) {
    if (!f.resource) continue;
    PreviousPeriod previous{.step = run.coarsest_step()};
    const auto* match = [&]() -> const Finding* {
      for (const Finding& b : before) {
        if (same_resource(f, b)) return &b;
      }
      return nullptr;
    }();
    if (match != nullptr && match->level != Level::NoData) {
      previous.average = match->figure.average;
      previous.level = match->level;
    }
    if (!std::isnan(previous.average) && f.level != Level::NoData &&
        !std::isnan(f.figure.average)) {
      // The amount is in percentage points: only a share moves by it.
      const bool share = std::string_view(f.figure.unit) == "%";
      previous.notable =
          previous.level != f.level || (share && std::abs(f.figure.average - previous.average) >
                                                     input.thresholds.change_warning_points);
    }
    f.previous = previous;
  }
}

}  // namespace

CheckOutcome run_checks(const CheckInput& input, SeriesSource& source, LastPeriod last_period) {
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
    return run.take();
  }
  CheckOutcome outcome = run.take();
  if (last_period == LastPeriod::Compared && !outcome.nothing_recorded) {
    add_previous_period(input, source, outcome);
  }
  return outcome;
}

}  // namespace kelmotra
