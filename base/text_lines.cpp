/*
 * Cuts lines off the front of a shrinking view.
 */
#include "base/text_lines.h"

namespace kelmotra {

std::vector<std::string_view> lines_of(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    const size_t end = text.find('\n');
    lines.push_back(text.substr(0, end));
    // Past the last line feed, end + 1 would wrap to 0 and never shrink `text`.
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return lines;
}

}  // namespace kelmotra
