#pragma once

#include <string>
#include <vector>

#include "findings/finding.h"

namespace kelmotra {

// The findings in the section's order: 严重, 警告, 无数据, 正常, and within a level
// in the order of `section_order` (the report's headings), then by subject in
// natural order (worker-2 before worker-10); findings of no section ("") come
// after those of the sections.
std::vector<Finding> ordered_findings(std::vector<Finding> findings,
                                      const std::vector<std::string>& section_order);

// Where a level word stands in the section's text, in bytes from its start.
struct LevelMark {
  size_t offset = 0;
  size_t length = 0;
  Level level = Level::Normal;
};

// The findings section as Markdown: "## 关键发现", a paragraph naming the zone
// of every time ("时间均为服务器本地时间（UTC+08:00）。"), saying once that peaks
// are the highest samples, and counting the items; then `tables` (the
// resource table and the process ranking, findings_tables); then one line
// "- **{level}** {subject}：{text}" per finding, and where each level word is.
struct FindingsText {
  std::string markdown;
  std::vector<LevelMark> marks;
};
FindingsText findings_text(const std::vector<Finding>& ordered, const std::string& zone,
                           const FindingsText& tables = {});

// "共检查 23 项：严重 1 项，警告 2 项，无数据 3 项，正常 17 项。"
std::string count_sentence(const std::vector<Finding>& findings);

// The log's line after the section is written: "findings: 23 checked, 1 critical,
// 2 warning, 3 no data, 17 normal".
std::string findings_log_line(const std::vector<Finding>& findings);

}  // namespace kelmotra
