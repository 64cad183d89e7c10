/*
 * Builds the fleet's summary page as one Markdown text and hands it to the shared output step. The
 * rows are put in order of urgency first; each then becomes one table line, filled from its
 * report's outcome or from its failure. Everything goes through a single writer from top to
 * bottom, so the order of the calls is the order of the page. The period's two ends are formatted
 * once and serve both the opening sentence and the PDF's details.
 */
#include "report/fleet_overview.h"

#include <algorithm>
#include <tuple>

#include "base/natural_order.h"
#include "findings/figure_text.h"
#include "findings/findings_tables.h"
#include "findings/record_findings.h"
#include "report/markdown_writer.h"
#include "report/report_outputs.h"

namespace kelmotra {
namespace {

// The level's numeric value is the index into `counts`. A failed host gives 0 for every level, so
// the sort key needs no test of its own.
size_t count_of(const FleetHostRow& row, Level level) {
  return row.outcome ? row.outcome->counts[static_cast<size_t>(level)] : 0;
}

// The row's cells after the host: counts, coverage, verdict, archive, size.
std::string row_cells(const FleetHostRow& row) {
  const std::string host = table_cell(shown_name(row.host));
  // A failed host still fills all eight columns, or its line would not match the table's heading:
  // the failure stands in the verdict's column and the others after the host hold dashes.
  if (!row.outcome) {
    return "| " + host + " | — | — | — | — | " + table_cell("失败：" + shown_name(row.failure)) +
           " | — | — |\n";
  }
  const ReportOutcome& outcome = *row.outcome;
  // An unchecked report's counts are still their initial zeros; a dash keeps them from reading as
  // "nothing found".
  auto count = [&](Level level) {
    return outcome.checked ? std::to_string(count_of(row, level)) : std::string("—");
  };
  // The outcome holds percent and percent_text is given a fraction: 97.5 goes in as 0.975. The
  // test is for presence, so a coverage of 0 is shown as a figure, while "无数据" means checked
  // without a coverage item.
  const std::string coverage = outcome.coverage_percent
                                   ? percent_text(*outcome.coverage_percent / 100)
                                   : std::string(outcome.checked ? "无数据" : "—");
  const std::string verdict = outcome.checked ? table_cell(outcome.first_item) : "未检查";
  return "| " + host + " | " + count(Level::Critical) + " | " + count(Level::Warning) + " | " +
         count(Level::NoData) + " | " + coverage + " | " + verdict + " | " +
         table_cell(shown_name(row.archive)) + " | " +
         bytes_text(static_cast<double>(row.archive_bytes)) + " |\n";
}

}  // namespace

std::vector<FleetHostRow> urgency_order(std::vector<FleetHostRow> rows) {
  auto key = [](const FleetHostRow& row) {
    // Tuples compare from the left and true is above false, so with the descending sort failed
    // hosts lead. A host with counts (2, 0, 0) comes before one with (1, 9, 5).
    return std::make_tuple(!row.outcome.has_value(), count_of(row, Level::Critical),
                           count_of(row, Level::Warning), count_of(row, Level::NoData));
  };
  std::stable_sort(rows.begin(), rows.end(), [&](const FleetHostRow& a, const FleetHostRow& b) {
    // Keys descend but names ascend. Failed hosts all share the key (true, 0, 0, 0), so among
    // themselves the name alone decides.
    if (key(a) != key(b)) return key(a) > key(b);
    return natural_less(a.host, b.host);
  });
  return rows;
}

void write_fleet_overview(const FleetOverviewInput& input) {
  const ReportSettings& settings = input.settings;
  MarkdownWriter writer(true);  // the hosts' table
  writer.write_header("多主机系统报告总览");
  writer.write_banner(settings.company_info);
  writer.write_line();
  writer.write_header("总览摘要", 2);
  // Stepped back on the wall clock, so across a daylight-saving change the start is not exactly
  // `hours` times 3600 seconds before `now`.
  const std::string start = get_start_date(input.now, input.hours);
  const std::string now = get_date(input.now);
  const std::vector<FleetHostRow> rows = urgency_order(input.rows);
  const auto failed = static_cast<size_t>(std::count_if(
      rows.begin(), rows.end(), [](const FleetHostRow& row) { return !row.outcome; }));
  writer.write_paragraph("本总览汇总了自[" + start + "] 截至 [" + now + "], 过去" +
                         std::to_string(input.hours) + "小时 " + std::to_string(rows.size()) +
                         " 台主机的报告（数据目录 " + shown_name(input.data_root) + "）：" +
                         std::to_string(rows.size() - failed) + " 份报告已生成，" +
                         std::to_string(failed) +
                         " 台主机失败。各主机的报告与图表在各自的归档中，"
                         "本总览不含图表。");
  if (!input.refused.empty()) {
    std::string refused;
    for (const std::string& name : input.refused) {
      refused += (refused.empty() ? "" : "；") + shown_name(name);
    }
    writer.write_paragraph("未纳入的主机名：" + refused + "。");
  }
  writer.write_header("各主机", 2);
  // The table still follows; its count, coverage and verdict cells then say that nothing was
  // checked.
  if (!settings.findings) {
    writer.write_paragraph(
        "未开启关键发现（findings = false），各主机的级别计数、数据覆盖与结论未检查。");
  }
  std::string table =
      "| 主机 | 严重 | 警告 | 无数据 | 数据覆盖 | 结论 | 归档 | 大小 |\n"
      "|---|---|---|---|---|---|---|---|\n";
  for (const FleetHostRow& row : rows) table += row_cells(row);
  writer.write(table);
  writer.write_header("本机的登录与操作记录", 2);
  std::string records =
      "本机（" + shown_name(input.server) +
      "）的登录与操作记录只收集一次，保存在本总览的归档中，不计入任何主机的结论。";
  writer.write_paragraph(records);
  if (input.records) {
    for (const Finding& f : record_findings(*input.records)) {
      writer.write("- **" + std::string(level_word(f.level)) + "** " + f.subject + "：" + f.text);
    }
    writer.write("");
  }
  writer.write_header("关于本总览", 2);
  writer.write_paragraph("本总览由Corvanel科技自动化系统生成。");
  writer.write_header("总览生成时间", 3);
  // Read once, so the printed generation time and the PDF's creation date agree; the period still
  // ends at `input.now`.
  const std::time_t finished = std::time(nullptr);
  const std::string generated = get_date(finished);
  writer.write_paragraph("[" + generated + "]");
  writer.write_line();
  writer.write_paragraph("© 2023 " + settings.company_info.name + " 版权所有，保留所有权利。");
  // The host, logo, level counts and verdict stay empty because the page speaks for no single
  // host.
  write_outputs({.text = writer,
                 .markdown_path = "FLEET.md",
                 .pdf_name = "FLEET.pdf",
                 .pdf_converter = settings.pdf_converter,
                 .pdf_info = {.author = settings.company_info.name,
                              .create_date = get_iso_date(finished),
                              .host = "",
                              .period_start = start,
                              .period_end = now,
                              .zone = zone_text(input.now),
                              .generated = generated,
                              .image_folder = settings.image_path,
                              .logo = "",
                              .logo_readable = false,
                              .tables = true,
                              .level_counts = {},
                              .verdict = "",
                              .snapshot_line = ""}});
}

}  // namespace kelmotra
