/*
 * Recases names byte by byte; bytes from 0x80 up are skipped, so multi-byte UTF-8 characters stay
 * whole.
 */
#include "graphs/graph_styles.h"

#include <cctype>

namespace kelmotra {

std::string capitalised(const std::string& name) {
  std::string out = name;
  for (size_t i = 0; i < out.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(out[i]);
    if (c >= 0x80) continue;
    out[i] = static_cast<char>(i == 0 ? std::toupper(c) : std::tolower(c));
  }
  return out;
}

}  // namespace kelmotra
