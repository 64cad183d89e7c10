/*
 * Checks a name and returns the reason it cannot stand for one folder, or an empty string when it
 * can. The host check runs the folder check first and passes its reason on, so its later tests can
 * rely on a name that is not empty.
 */
#include "settings/folder_name.h"

#include <string>

namespace kelmotra {

bool holds_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // U+0085 is the bytes C2 85, so the second byte decides; "é", C3 A9, passes.
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

std::string folder_name_problem(std::string_view name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos) {
    return "must be a folder name: not empty, no \"/\", not \".\" or \"..\"";
  }
  if (holds_control_character(name)) return "holds a control character";
  return "";
}

std::string fleet_host_name_problem(std::string_view name) {
  if (std::string problem = folder_name_problem(name); !problem.empty()) return problem;
  constexpr size_t kLongestName = 255;  // NAME_MAX on Linux's file systems
  if (name.size() > kLongestName) {
    return "is " + std::to_string(name.size()) + " bytes long, more than a folder's name holds (" +
           std::to_string(kLongestName) + ")";
  }
  if (name.front() == '.') return "begins with \".\" (hidden names are the run's own)";
  return "";
}

}  // namespace kelmotra
