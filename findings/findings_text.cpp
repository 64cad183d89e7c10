#include "findings/findings_text.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "findings/advice.h"
#include "findings/check_run.h"
#include "findings/figure_text.h"
#include "findings/resource_table.h"

namespace kelmotra {
namespace {

constexpr std::array<Level, 4> kLevels = {Level::Critical, Level::Warning, Level::NoData,
                                          Level::Normal};

// How the peaks relate to the graphs, said once.
constexpr const char* kPeakNote = "峰值为采样中的最高值（MAX），可能高于图中按平均值绘制的曲线。";

// The peak note, saying first over how long a row the processors' peak is a
// mean when an item's peak is one ("CPU 峰值为 1 分钟内的平均使用率，其余为…").
std::string peak_note(const std::vector<Finding>& ordered) {
  for (const Finding& f : ordered) {
    if (f.kind == ItemKind::NothingRecorded) return "";
  }
  for (const Finding& f : ordered) {
    const time_t row = f.figure.peak_row_seconds;
    if (row <= 0) continue;
    return "CPU 峰值为 " + row_length_text(row) + "内的平均使用率，其余为采样中的最高值（MAX），" +
           "可能高于图中按平均值绘制的曲线。";
  }
  return kPeakNote;
}

// The most items the verdict names.
constexpr size_t kNamed = 3;

// A figure's value in its unit: "96%", "27 ppm", "1小时", "85°C", "2.5".
std::string value_text(const Figure& figure) {
  const std::string unit = figure.unit;
  if (unit == "%") return percent_text(figure.value / 100);
  if (unit == "ppm") return percent_text(figure.value / 1e6);
  if (unit == "s") return duration_text(std::llround(figure.value));
  if (unit.empty()) return number_text(figure.value, 2);
  return number_text(figure.value) + unit;
}

// One item as the verdict names it: "文件系统 / 峰值 96%（12-17 12:35）", or its
// subject and text when its figure would not say why it has its level (none
// named, not a finite value, or a value its limits would judge otherwise); the
// text's parts then joined by "，", as "；" parts the verdict's items.
std::string named_item(const Finding& f) {
  const Figure& figure = f.figure;
  const bool decided = *figure.what != '\0' && std::isfinite(figure.value) &&
                       (std::isnan(figure.warning) ||
                        level_of(figure.value, figure.warning, figure.critical) == f.level);
  if (!decided) {
    static constexpr std::string_view kItemBreak = "；";
    std::string text = f.text;
    for (size_t at = text.find(kItemBreak); at != std::string::npos;
         at = text.find(kItemBreak, at + 1)) {
      text.replace(at, kItemBreak.size(), "，");
    }
    return f.subject + " " + text;
  }
  return f.subject + " " + figure.what + " " + value_text(figure) +
         (figure.at != 0 ? "（" + short_time_text(figure.at) + "）" : "");
}

// True for the data completeness item when it is not 正常: the verdict names it first.
bool coverage_short(const Finding& f) {
  return f.kind == ItemKind::Coverage && f.level != Level::Normal;
}

// The items the verdict may name for levels `first` to `last`, in its order:
// the completeness item first when it is not 正常.
std::vector<const Finding*> verdict_items(const std::vector<Finding>& ordered, Level first,
                                          Level last) {
  std::vector<const Finding*> items;
  for (const Finding& f : ordered) {
    if (coverage_short(f)) items.insert(items.begin(), &f);
  }
  for (const Finding& f : ordered) {
    if (f.level >= first && f.level <= last && !coverage_short(f)) items.push_back(&f);
  }
  return items;
}

// The first kNamed of verdict_items, joined by "；", "等" after them when more are left.
std::string named_items(const std::vector<Finding>& ordered, Level first, Level last) {
  const std::vector<const Finding*> items = verdict_items(ordered, first, last);
  std::string out;
  for (size_t named = 0; named < items.size(); ++named) {
    if (named == kNamed) return out + " 等";
    out += (named == 0 ? "" : "；") + named_item(*items[named]);
  }
  return out;
}

// Appends `more` to `out`, its level words' places moved along.
void append_text(FindingsText& out, const FindingsText& more) {
  for (const LevelMark& m : more.marks) {
    out.marks.push_back({out.markdown.size() + m.offset, m.length, m.level});
  }
  out.markdown += more.markdown;
}

// Appends the line counting the processes that share `shared`, with its level word.
void add_running_line(FindingsText& out, size_t count, const std::string& shared) {
  out.markdown += "- **";
  const std::string word = level_word(Level::Normal);
  out.marks.push_back({out.markdown.size(), word.size(), Level::Normal});
  out.markdown += word + "** 其余 " + std::to_string(count) + " 个受监控进程" + shared + "。\n";
}

// How many running processes share each `shared` text, in the order first seen.
std::vector<std::pair<std::string, size_t>> running_groups(const std::vector<Finding>& ordered) {
  std::vector<std::pair<std::string, size_t>> groups;
  for (const Finding& f : ordered) {
    if (f.kind != ItemKind::ProcessRunning) continue;
    auto group = std::find_if(groups.begin(), groups.end(),
                              [&](const auto& g) { return g.first == f.shared; });
    if (group == groups.end()) {
      groups.emplace_back(f.shared, 1);
    } else {
      ++group->second;
    }
  }
  return groups;
}

}  // namespace

std::array<size_t, 4> level_counts(const std::vector<Finding>& findings) {
  std::array<size_t, 4> counts{};
  for (const Finding& f : findings) ++counts[static_cast<size_t>(f.level)];
  return counts;
}

namespace {

// The one sentence naming the resources whose mean changed notably against
// the last period, "与上期相比：文件系统 / 平均升高 25.0 个百分点（上期正常，本期警告）。";
// "" for none.
std::string change_sentence(const std::vector<Finding>& ordered) {
  std::string changes;
  for (const Finding& f : ordered) {
    if (!f.previous || !f.previous->notable) continue;
    const double change = f.figure.average - f.previous->average;
    std::string amount = change_text(std::abs(change), f.figure.unit);
    if (!amount.empty() && amount[0] == '+') amount.erase(0, 1);
    changes += (changes.empty() ? "" : "；") + f.subject + " 平均" +
               (change < 0 ? "降低 " : "升高 ") + amount;
    if (f.previous->level != f.level) {
      changes += std::string("（上期") + level_word(f.previous->level) + "，本期" +
                 level_word(f.level) + "）";
    }
  }
  return changes.empty() ? "" : "与上期相比：" + changes + "。";
}

// The verdict on the levels alone.
std::string level_sentence(const std::vector<Finding>& ordered) {
  for (const Finding& f : ordered) {
    if (f.kind != ItemKind::NothingRecorded) continue;
    return "结论：本期没有任何记录" +
           (f.figure.at > 0 ? "（最后一次记录于 " + time_text(f.figure.at) + "，" +
                                  duration_text(std::llround(f.figure.value)) + "前）"
                            : std::string()) +
           "，" + (f.cause.empty() ? std::string("collectd 可能已停止运行") : f.cause) + "。";
  }
  const std::array<size_t, 4> counts = level_counts(ordered);
  const size_t critical = counts[static_cast<size_t>(Level::Critical)];
  const size_t warning = counts[static_cast<size_t>(Level::Warning)];
  const size_t no_data = counts[static_cast<size_t>(Level::NoData)];
  if (critical + warning > 0) {
    std::string levels;
    if (critical > 0) levels += std::to_string(critical) + " 项严重";
    if (warning > 0) levels += (levels.empty() ? "" : "、") + std::to_string(warning) + " 项警告";
    return "结论：需处理 " + levels + "：" + named_items(ordered, Level::Critical, Level::Warning) +
           "。";
  }
  if (no_data > 0) {
    return "结论：没有项目超过阈值，但 " + std::to_string(no_data) + " 项无数据：" +
           named_items(ordered, Level::NoData, Level::NoData) + "。";
  }
  if (ordered.empty()) return "结论：本期没有可检查的项目。";
  return "结论：本期各项均在阈值以内。";
}

}  // namespace

std::string verdict_sentence(const std::vector<Finding>& ordered) {
  const bool nothing_recorded = std::any_of(ordered.begin(), ordered.end(), [](const Finding& f) {
    return f.kind == ItemKind::NothingRecorded;
  });
  if (nothing_recorded) return level_sentence(ordered);
  return level_sentence(ordered) + change_sentence(ordered);
}

std::string verdict_first_item(const std::vector<Finding>& ordered) {
  const bool nothing_recorded = std::any_of(ordered.begin(), ordered.end(), [](const Finding& f) {
    return f.kind == ItemKind::NothingRecorded;
  });
  const std::array<size_t, 4> counts = level_counts(ordered);
  const bool act =
      counts[static_cast<size_t>(Level::Critical)] + counts[static_cast<size_t>(Level::Warning)] >
      0;
  const bool no_data = counts[static_cast<size_t>(Level::NoData)] > 0;
  if (!nothing_recorded && (act || no_data)) {
    const std::vector<const Finding*> items =
        act ? verdict_items(ordered, Level::Critical, Level::Warning)
            : verdict_items(ordered, Level::NoData, Level::NoData);
    if (!items.empty()) return named_item(*items.front());
  }
  return verdict_sentence(ordered);
}

std::vector<Finding> ordered_findings(std::vector<Finding> findings,
                                      const std::vector<std::string>& section_order) {
  auto rank = [&](const Finding& f) {
    const auto at = std::find(section_order.begin(), section_order.end(), f.section);
    return static_cast<size_t>(at - section_order.begin());
  };
  std::stable_sort(findings.begin(), findings.end(), [&](const Finding& a, const Finding& b) {
    if (a.level != b.level) return a.level < b.level;
    if (rank(a) != rank(b)) return rank(a) < rank(b);
    return natural_less(a.subject, b.subject);
  });
  return findings;
}

std::string count_sentence(const std::vector<Finding>& findings) {
  const std::array<size_t, 4> counts = level_counts(findings);
  std::string text = "共检查 " + std::to_string(findings.size()) + " 项：";
  for (Level level : kLevels) {
    if (level != Level::Critical) text += "，";
    text += std::string(level_word(level)) + " " +
            std::to_string(counts[static_cast<size_t>(level)]) + " 项";
  }
  return text + "。";
}

FindingsText findings_text(const std::vector<Finding>& ordered, const std::string& zone,
                           const FindingsText& tables, const AdviceFacts& facts) {
  FindingsText out;
  out.markdown = "## 关键发现\n\n" + verdict_sentence(ordered) + "\n\n时间均为服务器本地时间（" +
                 zone + "）。" + peak_note(ordered) + count_sentence(ordered) + "\n\n";
  append_text(out, tables);
  // Processes running throughout are counted in one line; so are two or more
  // that ran while recorded over the same stretch; a lone one keeps its item.
  std::vector<std::pair<std::string, size_t>> groups = running_groups(ordered);
  auto group_of = [&groups](const Finding& f) {
    return std::find_if(groups.begin(), groups.end(),
                        [&](const auto& g) { return g.first == f.shared; });
  };
  std::vector<bool> counted(groups.size(), false);
  for (const Finding& f : ordered) {
    // A resource the table shows as 正常 is not listed again.
    if (f.level == Level::Normal && !tables.markdown.empty() && in_resource_table(f)) continue;
    if (f.kind == ItemKind::ProcessRunning) {
      const auto group = group_of(f);
      const auto index = static_cast<size_t>(group - groups.begin());
      if (group->second > 1 || f.shared == kRunningThroughout) {
        if (!counted[index]) add_running_line(out, group->second, group->first);
        counted[index] = true;
        continue;
      }
    }
    append_item(out, f, facts);
  }
  if (!ordered.empty()) out.markdown += "\n";
  return out;
}

void append_item(FindingsText& out, const Finding& finding, const AdviceFacts& facts) {
  out.markdown += "- **";
  const std::string word = level_word(finding.level);
  out.marks.push_back({out.markdown.size(), word.size(), finding.level});
  out.markdown += word + "** " + finding.subject + "：" + finding.text + "\n";
  // The advice stands under the item, as a line of its own in the same item.
  const std::string advice = advice_line(finding, facts);
  if (!advice.empty()) out.markdown += "  - " + advice + "\n";
}

std::string findings_log_line(const std::vector<Finding>& findings) {
  const std::array<size_t, 4> counts = level_counts(findings);
  return "findings: " + std::to_string(findings.size()) + " checked, " + std::to_string(counts[0]) +
         " critical, " + std::to_string(counts[1]) + " warning, " + std::to_string(counts[2]) +
         " no data, " + std::to_string(counts[3]) + " normal";
}

}  // namespace kelmotra
