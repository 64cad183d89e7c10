#include "findings/check_rules.h"

#include <cmath>

#include "findings/figure_text.h"
#include "findings/value_bounds.h"

namespace kelmotra {

ErrorShare error_share(double packets, double errors, double dropped) {
  const double bad = errors + dropped;
  if (!(packets <= kCountBound) || !(bad <= kCountBound)) return {ErrorShareCase::OutOfRange};
  if (packets <= 0) {
    return {bad > 0 ? ErrorShareCase::ErrorsWithoutPackets : ErrorShareCase::NoPackets};
  }
  return {ErrorShareCase::Share, bad / packets};
}

bool shown_in_ppm(double share, double limit) {
  return share < kPpmBelowShare || limit < kPpmBelowShare;
}

bool spare_at_threshold(double lowest, double threshold) {
  return std::isfinite(lowest) && std::isfinite(threshold) && threshold > 0 && lowest <= threshold;
}

bool records_end_early(time_t trailing, time_t step, bool stopped_now, time_t allowance) {
  return trailing > step && (stopped_now || trailing >= allowance);
}

}  // namespace kelmotra
