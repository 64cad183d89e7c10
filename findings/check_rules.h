// The rules the checks decide by, on plain numbers: each check reads its
// series, calls one of these, then words the item.
#ifndef KELMOTRA_FINDINGS_CHECK_RULES_H_
#define KELMOTRA_FINDINGS_CHECK_RULES_H_

#include <cstddef>
#include <ctime>
#include <map>
#include <optional>
#include <utility>

namespace kelmotra {

// What an interface's totals over the period say about its errors and drops.
enum class ErrorShareCase {
  OutOfRange,            // a total beyond what a count can be
  ErrorsWithoutPackets,  // errors or drops, but no packet sent or received
  NoPackets,             // no packet, no error
  Share,                 // `share` holds (errors + dropped) / packets
};
struct ErrorShare {
  ErrorShareCase what = ErrorShareCase::NoPackets;
  double share = 0;
};
ErrorShare error_share(double packets, double errors, double dropped);

// True when a share or its limit is shown in parts per million (either is
// below the ppm line), so that both appear in the same unit.
bool shown_in_ppm(double share, double limit);

// True when a disk's lowest available spare has reached its threshold (a known
// threshold above zero).
bool spare_at_threshold(double lowest, double threshold);

// True when collectd's records end early: `trailing` seconds before the
// period's end, more than one row of `step`, and collectd either known to be
// stopped or silent at least as long as it may hold values back (`allowance`).
bool records_end_early(time_t trailing, time_t step, bool stopped_now, time_t allowance);

// The records a file system's trend rests on, for a period of `period`
// seconds: six hours, or a quarter of the period when that is longer.
time_t trend_needed(time_t period);

// The days until a file system with `free` bytes left fills at `slope` bytes a
// second; NaN when it does not grow or its free space is unknown or below zero.
double days_until_full(double free, double slope);

// The busy and all jiffies of the processors in one row, and how many
// processors the row holds.
struct BusySum {
  double busy = 0;
  double total = 0;
  size_t processors = 0;
};
// The end and the busy share of the busiest row that holds all `processors`
// (the earliest of equals); none when no row holds them all.
std::optional<std::pair<time_t, double>> busiest_row(const std::map<time_t, BusySum>& by_row,
                                                     size_t processors);

// The share of a period of `period` seconds that `recorded` rows of `step`
// seconds cover, at most 1.
double coverage(size_t recorded, time_t step, time_t period);

}  // namespace kelmotra

#endif  // KELMOTRA_FINDINGS_CHECK_RULES_H_
