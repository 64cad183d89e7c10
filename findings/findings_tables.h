#pragma once

#include <string>
#include <vector>

#include "findings/finding.h"
#include "findings/findings_text.h"
#include "findings/graph_link.h"
#include "findings/process_ranking.h"
#include "findings/resource_table.h"

namespace kelmotra {

// `text` as one cell of a pipe table: each "|" that is not already escaped
// gets a backslash, a line break becomes a blank.
std::string table_cell(const std::string& text);

// The resource table as Markdown: "| 资源 | 平均 | 峰值（时间） | 警告线 / 严重线 |
// 状态 | 图 |", one line per row (figures with their units, "—" for none and
// for every figure of a 无数据 row; the peak's time "MM-DD HH:MM"; the figure's
// `peak_text` in place of the peak when it has one), the level
// word of each row noted for the PDF's colours, and a link to the row's graph
// from `links` ("—" when it has none, "未绘图" for a resource its section does
// not draw). A row whose figures rest on a stretch shorter than the period
// carries a note mark after its resource ("CPU¹"), and one line per stretch
// follows the table ("¹ 仅依据 15:46 至 15:58 的记录"). When a row knows the last
// period, "上期平均 | 变化" follow 平均 (the same mean then, this one minus it
// signed with one decimal in the figure's unit; "—" where either mean is
// unknown) and a line under the table names the rows the last period was read
// at. Empty for no rows.
FindingsText resource_table_text(const std::vector<ResourceRow>& rows,
                                 const std::vector<GraphLink>& links);

// The process ranking as Markdown: a sentence and a table "| 进程 | 处理器时间 | 图 |"
// of the ten processes with the most processor time, then one "| 进程 |
// 常驻内存峰值（时间） | 图 |" of the ten with the highest resident memory,
// each row linking to its own process's graph of that figure ("—" when that
// process has none, whatever its name). Empty when no process has either figure.
std::string process_ranking_text(const std::vector<ProcessUse>& processes,
                                 const std::vector<GraphLink>& links);

// What the findings section shows between its opening paragraph and its list:
// the resource table of `findings`, then the process ranking; empty when the
// period holds no record at all (`nothing_recorded`).
FindingsText findings_tables(const std::vector<Finding>& findings,
                             const std::vector<ProcessUse>& processes, bool nothing_recorded,
                             const std::vector<GraphLink>& links);

}  // namespace kelmotra
