#include "findings/value_bounds.h"

#include "findings/figure_text.h"

namespace kelmotra {

std::optional<double> value_outside(const Column& c, double low, double high) {
  for (size_t row = 0; row < c.series->rows(); ++row) {
    const double v = c.at(row);
    if (known(v) && (v < low || v > high)) return v;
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
