#pragma once

#include <string>
#include <vector>

#include "findings/finding.h"
#include "findings/process_ranking.h"

namespace kelmotra {

// What the advice may point at besides the item: the tools the operator's
// machine has and the rankings the section shows.
struct AdviceFacts {
  bool ethtool = false;          // ethtool is installed
  bool util_linux_last = false;  // `last` is util-linux's (Debian 12), not wtmpdb's
  bool cpu_ranking = false;      // the section ranks processes by processor time
  bool memory_ranking = false;   // the section ranks processes by resident memory
};

// The facts of this machine (ethtool in /usr/sbin or /sbin, /usr/bin/last not
// wtmpdb's) and of the rankings `processes` make; no ranking when
// `nothing_recorded`.
AdviceFacts advice_facts(const std::vector<ProcessUse>& processes, bool nothing_recorded);

// The recommendation for one item out of line (严重, 警告, 无数据), from one table
// of rows by check and level: "建议：尽快清理或扩容 /：用 `du -xh --max-depth=1 / |
// sort -h | tail` 找出占用最多的目录。", naming the item's own subject (mount
// point, process, interface, disk; for an empty section its collectd plugin),
// escaped as the findings escape names, and inside code as the name is shown,
// in a fence longer than any run of backticks in it. "" for a 正常 item and for
// an item no row is for.
std::string advice_line(const Finding& finding, const AdviceFacts& facts);

}  // namespace kelmotra
