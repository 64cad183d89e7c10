#include "base/display_text.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace kelmotra {
namespace {

constexpr std::string_view kReplacement = "\xEF\xBF\xBD";  // U+FFFD

// The length of the well-formed UTF-8 sequence starting at `at`, or 0 when the
// byte there does not start one (an overlong form, a surrogate, past U+10FFFF,
// a stray continuation byte or a sequence cut short).
size_t sequence_length(std::string_view s, size_t at) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[i]); };
  const unsigned char lead = byte(at);
  if (lead < 0x80) return 1;
  size_t length = 0;
  unsigned char low = 0x80;
  unsigned char high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > s.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (size_t i = 2; i < length; ++i) {
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  }
  return length;
}

// The code point of the well-formed sequence of `length` bytes at `at`.
char32_t code_point(std::string_view s, size_t at, size_t length) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(s[at + i]); };
  static constexpr unsigned char kLeadBits[] = {0, 0x7F, 0x1F, 0x0F, 0x07};
  char32_t c = byte(0) & kLeadBits[length];
  for (size_t i = 1; i < length; ++i) c = (c << 6) | (byte(i) & 0x3F);
  return c;
}

// Unicode's format characters (general category Cf, Unicode 15): each draws
// nothing, and some turn the text around it (bidirectional controls) or join
// and split it (zero-width characters).
constexpr struct {
  char32_t first, last;
} kFormatCharacters[] = {
    {0x00AD, 0x00AD},   {0x0600, 0x0605},   {0x061C, 0x061C},   {0x06DD, 0x06DD},
    {0x070F, 0x070F},   {0x0890, 0x0891},   {0x08E2, 0x08E2},   {0x180E, 0x180E},
    {0x200B, 0x200F},   {0x202A, 0x202E},   {0x2060, 0x2064},   {0x2066, 0x206F},
    {0xFEFF, 0xFEFF},   {0xFFF9, 0xFFFB},   {0x110BD, 0x110BD}, {0x110CD, 0x110CD},
    {0x13430, 0x1343F}, {0x1BCA0, 0x1BCA3}, {0x1D173, 0x1D17A}, {0xE0001, 0xE0001},
    {0xE0020, 0xE007F},
};

bool is_format_character(char32_t c) {
  for (const auto& range : kFormatCharacters) {
    if (c >= range.first && c <= range.last) return true;
  }
  return false;
}

// "<U+202E>": the code in upper-case hexadecimal, at least four digits.
std::string code_text(char32_t c) {
  char text[16];
  std::snprintf(text, sizeof text, "<U+%04X>", static_cast<std::uint32_t>(c));
  return text;
}

// display_text, and with `names` every C0 control and DEL replaced too and
// every format character shown as its code.
std::string shown(std::string_view bytes, bool names) {
  std::string out;
  out.reserve(bytes.size());
  size_t at = 0;
  while (at < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[at]);
    const size_t length = sequence_length(bytes, at);
    if (length == 0 || (names && (c < 0x20 || c == 0x7f))) {
      out += kReplacement;
      ++at;
    } else if (names && length > 1 && is_format_character(code_point(bytes, at, length))) {
      out += code_text(code_point(bytes, at, length));
      at += length;
    } else {
      out.append(bytes.substr(at, length));
      at += length;
    }
  }
  return out;
}

}  // namespace

std::string display_text(std::string_view bytes) { return shown(bytes, false); }

std::string display_name(std::string_view bytes) { return shown(bytes, true); }

}  // namespace kelmotra
