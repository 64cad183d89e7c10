// The rules the checks decide by, on plain numbers: each check reads its
// series, calls one of these, then words the item.
#ifndef KELMOTRA_FINDINGS_CHECK_RULES_H_
#define KELMOTRA_FINDINGS_CHECK_RULES_H_

#include <ctime>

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

}  // namespace kelmotra

#endif  // KELMOTRA_FINDINGS_CHECK_RULES_H_
