#pragma once

#include <optional>
#include <string>
#include <vector>

#include "findings/finding.h"

namespace kelmotra {

// One row of the resource table, as data: the resource as the report names it
// (escaped for Markdown, with what its figures measure where the subject alone
// does not say: "系统负载（每处理器）"), its figures and limits, its level, and
// what finds its graph: the section's heading and the thing as the graphs name
// it; the same figure over the last period when it was read.
struct ResourceRow {
  std::string resource;
  Figure figure;
  Level level = Level::Normal;
  std::string section;
  std::string graph_subject;
  Span partial{};     // the stretch its figures rest on when shorter than the period
  bool drawn = true;  // false: its section draws no graph of it
  std::optional<PreviousPeriod> previous = std::nullopt;
};

// True for an item the resource table shows as a row: one that judges one of
// the host's resources (processors, load, memory, file systems, interfaces,
// connection tracking, file handles, temperature, SMART disks).
bool in_resource_table(const Finding& finding);

// One row per item of `findings` in the resource table, in the order of the
// report's sections, and within a section in natural order of the subjects.
std::vector<ResourceRow> resource_rows(const std::vector<Finding>& findings);

}  // namespace kelmotra
