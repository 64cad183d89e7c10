/*
 * Copies text byte by byte, escaping control characters.
 */
#include "base/printable.h"

namespace kelmotra {

std::string printable(const std::string& text) {
  std::string out;
  // Unsigned keeps bytes from 0x80 up from testing below 0x20.
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) {
      static const char* hex = "0123456789abcdef";
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

}  // namespace kelmotra
