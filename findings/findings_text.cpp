#include "findings/findings_text.h"

#include <algorithm>
#include <array>

#include "findings/figure_text.h"

namespace kelmotra {
namespace {

constexpr std::array<Level, 4> kLevels = {Level::Critical, Level::Warning, Level::NoData,
                                          Level::Normal};

std::array<size_t, 4> counts_of(const std::vector<Finding>& findings) {
  std::array<size_t, 4> counts{};
  for (const Finding& f : findings) ++counts[static_cast<size_t>(f.level)];
  return counts;
}

// How the peaks relate to the graphs, said once.
constexpr const char* kPeakNote = "峰值为采样中的最高值（MAX），可能高于图中按平均值绘制的曲线。";

// Appends `more` to `out`, its level words' places moved along.
void append_text(FindingsText& out, const FindingsText& more) {
  for (const LevelMark& m : more.marks) {
    out.marks.push_back({out.markdown.size() + m.offset, m.length, m.level});
  }
  out.markdown += more.markdown;
}

}  // namespace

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
  const std::array<size_t, 4> counts = counts_of(findings);
  std::string text = "共检查 " + std::to_string(findings.size()) + " 项：";
  for (Level level : kLevels) {
    if (level != Level::Critical) text += "，";
    text += std::string(level_word(level)) + " " +
            std::to_string(counts[static_cast<size_t>(level)]) + " 项";
  }
  return text + "。";
}

FindingsText findings_text(const std::vector<Finding>& ordered, const std::string& zone,
                           const FindingsText& tables) {
  FindingsText out;
  out.markdown = "## 关键发现\n\n时间均为服务器本地时间（" + zone + "）。" + kPeakNote +
                 count_sentence(ordered) + "\n\n";
  append_text(out, tables);
  for (const Finding& f : ordered) {
    out.markdown += "- **";
    const std::string word = level_word(f.level);
    out.marks.push_back({out.markdown.size(), word.size(), f.level});
    out.markdown += word + "** " + f.subject + "：" + f.text + "\n";
  }
  if (!ordered.empty()) out.markdown += "\n";
  return out;
}

std::string findings_log_line(const std::vector<Finding>& findings) {
  const std::array<size_t, 4> counts = counts_of(findings);
  return "findings: " + std::to_string(findings.size()) + " checked, " + std::to_string(counts[0]) +
         " critical, " + std::to_string(counts[1]) + " warning, " + std::to_string(counts[2]) +
         " no data, " + std::to_string(counts[3]) + " normal";
}

}  // namespace kelmotra
