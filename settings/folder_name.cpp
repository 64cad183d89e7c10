/*
 * Tests names byte by byte; folder_name_problem checks the shape before control characters, so
 * "a/" plus a tab is reported for its slash.
 */
#include "settings/folder_name.h"

namespace kelmotra {

bool holds_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    // 0x85 alone proves nothing: C2 85 is the control U+0085, but C3 85 is the letter Å. A final
    // C2 passes.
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

}  // namespace kelmotra
