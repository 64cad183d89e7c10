/*
 * Filters, sorts and cuts its own copy of the list, with one lambda choosing the figure for both
 * the filter and the comparison.
 */
#include "findings/process_ranking.h"

#include <algorithm>

#include "base/natural_order.h"

namespace kelmotra {

std::vector<ProcessUse> top_processes(std::vector<ProcessUse> uses, ProcessFigure figure,
                                      size_t count) {
  auto value = [figure](const ProcessUse& use) {
    return figure == ProcessFigure::CpuTime ? use.cpu_seconds : use.rss_peak;
  };
  // NaN must go before the sort: it is unequal to everything yet never greater, which breaks the
  // ordering std::sort requires.
  std::erase_if(uses, [&](const ProcessUse& use) { return !std::isfinite(value(use)); });
  std::sort(uses.begin(), uses.end(), [&](const ProcessUse& a, const ProcessUse& b) {
    if (value(a) != value(b)) return value(a) > value(b);
    return natural_less(a.name, b.name);
  });
  if (uses.size() > count) uses.resize(count);
  return uses;
}

}  // namespace kelmotra
