#pragma once

#include <array>
#include <string>
#include <vector>

#include "findings/advice.h"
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

// The verdict that opens the section, from the ordered findings: for a period
// without any record only that ("结论：本期没有任何记录（最后一次记录于 …，16天前），
// collectd 可能已停止运行。"); else what to do and the first three items that
// call for it, the data completeness item first whenever it is not 正常, each
// by its subject and the figure that decided ("结论：需处理 1 项严重、2 项警告：
// 文件系统 / 峰值 96%（12-17 12:35）；…。", a level without items left out, "等"
// when more are not named); with nothing above a limit, the first three items
// without data ("结论：没有项目超过阈值，但 3 项无数据：…。"); "结论：本期各项均在阈值以内。"
// only when every item is 正常. An item whose figure does not say why it has
// its level is named by its text. Then, unless nothing was recorded, one
// sentence naming the resources whose mean changed notably against the last
// period ("与上期相比：内存 平均升高 25.0 个百分点（上期正常，本期警告）。").
std::string verdict_sentence(const std::vector<Finding>& ordered);

// The findings section as Markdown: "## 关键发现", the verdict, a paragraph
// naming the zone of every time ("时间均为服务器本地时间（UTC+08:00）。"), saying
// once what the peaks are ("CPU 峰值为 1 分钟内的平均使用率，其余为采样中的最高值
// …", not said for a period without records), and counting the items; then
// `tables` (the resource table and the process ranking, findings_tables); then
// one line "- **{level}** {subject}：{text}" per finding, and where each level
// word is; under each item out of line, as a nested line "  - 建议：…", its
// advice (advice_line, told `facts`). A 正常 item the tables show as a row is
// not listed again. The
// monitored processes that ran through the period are counted in one line
// instead, where the first of them would stand ("- **正常** 其余 198
// 个受监控进程本期一直在运行。"); so are two or more that ran while recorded
// over the same stretch ("- **正常** 其余 20 个受监控进程在有记录的 … 一直在运行。").
struct FindingsText {
  std::string markdown;
  std::vector<LevelMark> marks;
};
FindingsText findings_text(const std::vector<Finding>& ordered, const std::string& zone,
                           const FindingsText& tables = {}, const AdviceFacts& facts = {});

// Appends one item as the section lists it: "- **{level}** {subject}：{text}",
// its level word noted, and under it, when it is out of line, its advice.
void append_item(FindingsText& out, const Finding& finding, const AdviceFacts& facts);

// The first item the verdict names, as it names it ("文件系统 / 峰值 96%（12-17
// 12:35）"), or the verdict itself when it names none ("结论：本期各项均在阈值以内。").
std::string verdict_first_item(const std::vector<Finding>& ordered);

// How many items have each level, in the order of Level.
std::array<size_t, 4> level_counts(const std::vector<Finding>& findings);

// "共检查 23 项：严重 1 项，警告 2 项，无数据 3 项，正常 17 项。"
std::string count_sentence(const std::vector<Finding>& findings);

// The log's line after the section is written: "findings: 23 checked, 1 critical,
// 2 warning, 3 no data, 17 normal".
std::string findings_log_line(const std::vector<Finding>& findings);

}  // namespace kelmotra
