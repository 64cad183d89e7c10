#include "findings/findings_tables.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "findings/figure_text.h"
#include "graphs/graph_sections.h"

namespace kelmotra {
namespace {

constexpr const char* kNone = "—";

// A figure of the resource table in its unit: "37%", "47.5°C", "27 ppm", "0.31",
// "1,234 个"; "—" for none.
std::string figure_cell(double value, const char* unit) {
  if (std::isnan(value)) return kNone;
  // Percent figures are held as 37 for 37 %, while percent_text takes a share, hence the division.
  if (std::strcmp(unit, "%") == 0) return percent_text(value / 100);
  if (std::strcmp(unit, "°C") == 0) return number_text(value) + "°C";
  if (std::strcmp(unit, "ppm") == 0) return number_text(value, value < 1 ? 2 : 0) + " ppm";
  if (unit[0] == '\0') return number_text(value, 2);
  return count_text(value) + " " + unit;
}

// A limit of the resource table: "—" for none, "不设上限" for an infinite one.
std::string limit_cell(double limit, const char* unit) {
  // Tested before figure_cell, which catches only NaN and would pass an infinite limit on to be
  // written as "?".
  if (std::isinf(limit)) return "不设上限";
  return figure_cell(limit, unit);
}

// The length of the rows the last period was read at: "10 秒", "5 分钟", "7 小时".
std::string step_text(time_t seconds) {
  if (seconds >= 3600 && seconds % 3600 == 0) return std::to_string(seconds / 3600) + " 小时";
  return row_length_text(seconds);
}

// Processor time in seconds, minutes or hours: "12.5 秒", "3.2 分钟", "5.1 小时".
std::string cpu_time_text(double seconds) {
  // The unit follows the size: 192 seconds are shown as "3.2 分钟", 18360 as "5.1 小时".
  if (seconds < 60) return number_text(seconds) + " 秒";
  if (seconds < 3600) return number_text(seconds / 60) + " 分钟";
  return number_text(seconds / 3600) + " 小时";
}

// One ranking table: its sentence, header and one line per process.
template <typename Shown>
std::string ranking_table(const std::vector<ProcessUse>& ranked, const std::string& sentence,
                          const char* column, const char* shows,
                          const std::vector<GraphLink>& links, Shown figure) {
  if (ranked.empty()) return "";
  const std::string section = graph_section(SectionId::Processes).heading;
  std::string out = sentence + "\n\n| 进程 | " + column + " | 图 |\n|---|---:|---|\n";
  for (const ProcessUse& use : ranked) {
    // The graph of this very process, whatever its name (an empty one included).
    const auto own = std::find_if(links.begin(), links.end(), [&](const GraphLink& l) {
      return l.section == section && l.subject == use.name && l.shows == shows;
    });
    const std::string link = own == links.end() ? "" : own->link;
    out += "| " + table_cell(shown_name(use.name)) + " | " + figure(use) + " | " +
           (link.empty() ? kNone : link) + " |\n";
  }
  return out + "\n";
}

}  // namespace

std::string table_cell(const std::string& text) {
  std::string out;
  size_t backslashes = 0;
  for (char c : text) {
    if (c == '\n' || c == '\r') c = ' ';
    // An odd number of backslashes before the bar means it is escaped already. An even number, as
    // in two, is escaped backslashes only, so the bar still needs its own.
    if (c == '|' && backslashes % 2 == 0) out += '\\';
    backslashes = c == '\\' ? backslashes + 1 : 0;
    out += c;
  }
  return out;
}

namespace {

// The note mark of the n-th stretch (from 1): "¹", "²", …, "¹⁰".
std::string note_mark(size_t n) {
  static constexpr const char* kDigits[] = {"⁰", "¹", "²", "³", "⁴", "⁵", "⁶", "⁷", "⁸", "⁹"};
  std::string mark;
  for (const char d : std::to_string(n)) mark += kDigits[d - '0'];
  return mark;
}

// The 上期平均 and 变化 cells of `row` with their separators; `previous_step`
// grows to the step of the last period's records compared.
std::string previous_cells(const ResourceRow& row, time_t& previous_step) {
  const Figure& f = row.figure;
  // Only a mean the row shows is compared.
  const bool known_before = row.previous && !std::isnan(row.previous->average) &&
                            row.level != Level::NoData && !std::isnan(f.average);
  if (known_before) previous_step = std::max(previous_step, row.previous->step);
  return (known_before ? figure_cell(row.previous->average, f.unit) : kNone) + " | " +
         (known_before ? change_text(f.average - row.previous->average, f.unit) : kNone) + " | ";
}

// The 峰值（时间） cell of `row`.
std::string peak_cell(const ResourceRow& row) {
  const Figure& f = row.figure;
  if (row.level == Level::NoData) return kNone;
  if (!f.peak_text.empty()) return table_cell(f.peak_text);
  std::string peak = figure_cell(f.peak, f.unit);
  if (!std::isnan(f.peak) && f.peak_at != 0) peak += "（" + short_time_text(f.peak_at) + "）";
  return peak;
}

// The note mark of a row judged on `partial` only ("" for the whole period),
// its note added to `notes` the first time a stretch shows.
std::string partial_mark(const Span& partial, std::vector<std::string>& notes) {
  if (partial.empty()) return "";
  const std::string note = "仅依据 " + span_text(partial.from, partial.to) + " 的记录";
  const auto known = std::find(notes.begin(), notes.end(), note);
  std::string mark = note_mark(static_cast<size_t>(known - notes.begin()) + 1);
  if (known == notes.end()) notes.push_back(note);
  return mark;
}

}  // namespace

FindingsText resource_table_text(const std::vector<ResourceRow>& rows,
                                 const std::vector<GraphLink>& links) {
  FindingsText out;
  if (rows.empty()) return out;
  // Each stretch shorter than the period, once, in the order rows first show it.
  std::vector<std::string> notes;
  const bool compared = std::any_of(rows.begin(), rows.end(),
                                    [](const ResourceRow& r) { return r.previous.has_value(); });
  out.markdown =
      compared ? "| 资源 | 平均 | 上期平均 | 变化 | 峰值（时间） | 警告线 / 严重线 | 状态 | 图 |\n"
                 "|---|---:|---:|---:|---:|---:|---|---|\n"
               : "| 资源 | 平均 | 峰值（时间） | 警告线 / 严重线 | 状态 | 图 |\n"
                 "|---|---:|---:|---:|---|---|\n";
  time_t previous_step = 0;
  for (const ResourceRow& row : rows) {
    const Figure& f = row.figure;
    const bool figures = row.level != Level::NoData;
    const std::string last = compared ? previous_cells(row, previous_step) : "";
    const std::string limits =
        !figures || (std::isnan(f.warning) && std::isnan(f.critical))
            ? kNone
            : limit_cell(f.warning, f.unit) + " / " + limit_cell(f.critical, f.unit);
    const std::string link = graph_link(links, row.section, row.graph_subject);
    const std::string mark = figures ? partial_mark(row.partial, notes) : "";
    out.markdown += "| " + table_cell(row.resource) + mark + " | " +
                    (figures ? figure_cell(f.average, f.unit) : kNone) + " | " + last +
                    peak_cell(row) + " | " + limits + " | ";
    const std::string word = level_word(row.level);
    out.marks.push_back({out.markdown.size(), word.size(), row.level});
    // A resource judged that its section does not draw says so.
    const std::string graph = !row.drawn ? "未绘图" : link.empty() ? kNone : link;
    out.markdown += word + " | " + graph + " |\n";
  }
  out.markdown += "\n";
  for (size_t i = 0; i < notes.size(); ++i)
    out.markdown += note_mark(i + 1) + " " + notes[i] + "\n\n";
  if (previous_step > 0) {
    out.markdown += "上期平均按 " + step_text(previous_step) + " 的记录计算。\n\n";
  } else if (compared) {
    out.markdown += "数据文件中没有上期的记录，上期平均与变化无法计算。\n\n";
  }
  return out;
}

std::string process_ranking_text(const std::vector<ProcessUse>& processes,
                                 const std::vector<GraphLink>& links) {
  const std::vector<ProcessUse> by_cpu = top_processes(processes, ProcessFigure::CpuTime);
  const std::vector<ProcessUse> by_rss = top_processes(processes, ProcessFigure::ResidentPeak);
  // The sentence states how many processes were ranked, which can be fewer than the ranking
  // allows. An empty ranking yields no text, so either table can appear without the other.
  return ranking_table(by_cpu,
                       "本期处理器时间最多的 " + std::to_string(by_cpu.size()) +
                           " 个受监控进程（用户态与内核态之和）：",
                       "处理器时间", "CPU 时间", links,
                       [](const ProcessUse& use) { return cpu_time_text(use.cpu_seconds); }) +
         ranking_table(
             by_rss, "本期常驻内存峰值最高的 " + std::to_string(by_rss.size()) + " 个受监控进程：",
             "常驻内存峰值（时间）", "常驻内存", links, [](const ProcessUse& use) {
               return bytes_text(use.rss_peak) + "（" + short_time_text(use.rss_at) + "）";
             });
}

FindingsText findings_tables(const std::vector<Finding>& findings,
                             const std::vector<ProcessUse>& processes, bool nothing_recorded,
                             const std::vector<GraphLink>& links) {
  if (nothing_recorded) return {};
  FindingsText out = resource_table_text(resource_rows(findings), links);
  // Appending at the end leaves the offsets in out.marks valid.
  out.markdown += process_ranking_text(processes, links);
  return out;
}

}  // namespace kelmotra
