/*
 * Maps each level to its fixed word; the strings are literals, so callers never free them.
 */
#include "findings/finding.h"

namespace kelmotra {

const char* level_word(Level level) {
  switch (level) {
    case Level::Critical:
      return "严重";
    case Level::Warning:
      return "警告";
    case Level::NoData:
      return "无数据";
    case Level::Normal:
      return "正常";
  }
  return "";
}

}  // namespace kelmotra
