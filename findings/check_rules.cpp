/*
 * Decides the checks' questions by arithmetic on plain numbers; no rule keeps state or calls
 * another. Where a figure may be NaN, error_share and days_until_full use negated comparisons, so
 * that it falls into the refusing branch.
 */
#include "findings/check_rules.h"

#include <algorithm>
#include <cmath>

#include "findings/figure_text.h"
#include "findings/value_bounds.h"

namespace kelmotra {

ErrorShare error_share(double packets, double errors, double dropped) {
  const double bad = errors + dropped;
  // Both negated comparisons hold for NaN too, so an unknown total ends here and never reaches the
  // division.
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

// For a week (604800 s) the quarter decides, 151200 s or 42 hours; up to one day the six hours do.
time_t trend_needed(time_t period) { return std::max<time_t>(time_t{6} * 3600, period / 4); }

double days_until_full(double free, double slope) {
  if (!(slope > 0) || !std::isfinite(free) || free < 0) return NAN;
  // 8640000 bytes free at 10 bytes a second last 864000 s, which is 10 days.
  return free / slope / 86400.0;
}

std::optional<std::pair<time_t, double>> busiest_row(const std::map<time_t, BusySum>& by_row,
                                                     size_t processors) {
  const BusySum* busiest = nullptr;
  time_t busiest_at = 0;
  for (const auto& [at, sum] : by_row) {
    if (sum.processors != processors) continue;
    // The map runs in time order, so the strict comparison keeps the earliest of equal rows.
    if (busiest == nullptr || sum.busy / sum.total > busiest->busy / busiest->total) {
      busiest = &sum;
      busiest_at = at;
    }
  }
  if (busiest == nullptr) return std::nullopt;
  return std::pair{busiest_at, busiest->busy / busiest->total};
}

double coverage(size_t recorded, time_t step, time_t period) {
  return std::min(
      1.0, static_cast<double>(recorded) * static_cast<double>(step) / static_cast<double>(period));
}

}  // namespace kelmotra
