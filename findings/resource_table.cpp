#include "findings/resource_table.h"

#include <algorithm>

#include "base/natural_order.h"
#include "graphs/graph_sections.h"
#include "sections/section_data.h"

namespace kelmotra {
namespace {

// What a row's figures measure, said after its subject where the subject alone
// does not say it.
struct Measure {
  SectionId section;
  const char* words;
};
constexpr Measure kMeasures[] = {
    {SectionId::Load, "（每处理器）"},
    {SectionId::Interface, "（错误与丢包）"},
    {SectionId::Smart, "（温度）"},
};

// The place of `heading` among the report's sections; after them all when none.
size_t section_rank(const std::string& heading) {
  const auto sections = graph_sections();
  const auto at = std::find_if(sections.begin(), sections.end(),
                               [&](const SectionRow& s) { return heading == s.section.heading; });
  return static_cast<size_t>(at - sections.begin());
}

}  // namespace

bool in_resource_table(const Finding& finding) { return finding.resource.has_value(); }

std::vector<ResourceRow> resource_rows(const std::vector<Finding>& findings) {
  std::vector<const Finding*> shown;
  for (const Finding& f : findings) {
    if (in_resource_table(f)) shown.push_back(&f);
  }
  std::stable_sort(shown.begin(), shown.end(), [](const Finding* a, const Finding* b) {
    const size_t ra = section_rank(a->section);
    const size_t rb = section_rank(b->section);
    if (ra != rb) return ra < rb;
    return natural_less(a->subject, b->subject);
  });
  std::vector<ResourceRow> rows;
  rows.reserve(shown.size());
  for (const Finding* f : shown) {
    std::string resource = f->subject;
    for (const Measure& m : kMeasures) {
      // A SMART row shows the temperature only when no attribute decided.
      if (m.section == SectionId::Smart && !f->figure.peak_text.empty()) continue;
      if (f->section == graph_section(m.section).heading) resource += m.words;
    }
    rows.push_back({.resource = std::move(resource),
                    .figure = f->figure,
                    .level = f->level,
                    .section = f->section,
                    .graph_subject = f->resource.value_or(""),
                    .partial = f->partial,
                    .drawn = f->drawn,
                    .previous = f->previous});
  }
  return rows;
}

}  // namespace kelmotra
