#pragma once

#include <string>
#include <vector>

#include "findings/finding.h"

namespace kelmotra {

// Every item as one line "{level} {subject}：{text}", for a failing assertion's message.
inline std::string listed(const std::vector<Finding>& findings) {
  std::string out;
  for (const Finding& f : findings) {
    out += std::string(level_word(f.level)) + " " + f.subject + "：" + f.text + "\n";
  }
  return out;
}

// The first item about `subject`, or nullptr.
inline const Finding* find(const std::vector<Finding>& findings, const std::string& subject) {
  for (const Finding& f : findings) {
    if (f.subject == subject) return &f;
  }
  return nullptr;
}

}  // namespace kelmotra
