#include "findings/value_bounds.h"

#include <cmath>

#include "findings/figure_text.h"

namespace kelmotra {

std::optional<double> value_outside(const Column& c, double low, double high) {
  for (size_t row = 0; row < c.series->rows(); ++row) {
    const double v = c.at(row);
    // Past the bound by more than a rounding: the files' arithmetic may move
    // a value there by its last digits.
    if (known(v) && (v < low - std::fabs(low) * 1e-9 || v > high + std::fabs(high) * 1e-9)) {
      return v;
    }
  }
  return std::nullopt;
}

std::string impossible_reason(const std::string& relative, double value) {
  return shown_name(relative) + " 中有 " + scientific_text(value);
}

void add_impossible(CheckRun& run, std::string subject, const std::string& relative, double value,
                    std::optional<SectionId> section) {
  run.add_bad_values(std::move(subject), impossible_reason(relative, value), section);
}

}  // namespace kelmotra
