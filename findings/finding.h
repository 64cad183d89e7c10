#pragma once

#include <string>

namespace kelmotra {

// How a finding judges what it examined, most urgent first: the order of the
// findings section's list.
enum class Level { Critical, Warning, NoData, Normal };

// The word the report shows for `level`: 严重, 警告, 无数据 or 正常.
const char* level_word(Level level);

// One item of the findings section: its level, the thing checked ("文件系统 /",
// "进程 nginx", already escaped for Markdown), the figure and limit in words,
// and the heading of the graph section it belongs to ("" for none).
struct Finding {
  Level level = Level::Normal;
  std::string subject;
  std::string text;
  std::string section;
};

}  // namespace kelmotra
