/*
 * Replaces HTML entities in a text with their UTF-8 characters. decode_entities scans for an
 * ampersand and the next semicolon and hands the stretch between them, both included, to
 * decode_entity, which tries the named table and then the numeric forms. What is not recognised
 * comes back as written, so malformed input stays visible and nothing is reported as an error.
 */
#include "pdf/text_decoding.h"

#include <array>
#include <cstdint>
#include <string_view>

#include "base/percent_encoding.h"

namespace kelmotra::pdf {
namespace {

int decimal_value(char c) { return c >= '0' && c <= '9' ? c - '0' : -1; }

// Encodes in one to four bytes by range: 0x4E2D gives E4 B8 AD. It checks nothing itself;
// decode_entity has already replaced surrogates and values above 0x10FFFF.
std::string utf8(std::uint32_t code) {
  std::string out;
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
  return out;
}

// Names keep their ampersand and semicolon and are compared whole, so case matters: "&LT;" is not
// found.
struct NamedEntity {
  std::string_view name;
  std::string_view text;
};
constexpr std::array<NamedEntity, 16> kNamed = {{{"&amp;", "&"},
                                                 {"&lt;", "<"},
                                                 {"&gt;", ">"},
                                                 {"&quot;", "\""},
                                                 {"&apos;", "'"},
                                                 {"&nbsp;", "\u00A0"},
                                                 {"&copy;", "\u00A9"},
                                                 {"&reg;", "\u00AE"},
                                                 {"&trade;", "\u2122"},
                                                 {"&deg;", "\u00B0"},
                                                 {"&middot;", "\u00B7"},
                                                 {"&times;", "\u00D7"},
                                                 {"&ndash;", "\u2013"},
                                                 {"&mdash;", "\u2014"},
                                                 {"&hellip;", "\u2026"},
                                                 {"&yen;", "\u00A5"}}};

}  // namespace

std::string decode_entity(const std::string& entity) {
  for (const NamedEntity& named : kNamed) {
    if (entity == named.name) return std::string(named.text);
  }
  // The shortest numeric form has four characters ("&#9;"), which also makes reading entity[2]
  // valid.
  if (entity.size() < 4 || entity.rfind("&#", 0) != 0 || entity.back() != ';') return entity;
  bool hex = entity[2] == 'x' || entity[2] == 'X';
  std::uint32_t code = 0;
  size_t digits = 0;
  // Starts after "&#" or "&#x" and stops before the semicolon.
  for (size_t i = hex ? 3 : 2; i + 1 < entity.size(); ++i, ++digits) {
    int value = hex ? hex_digit_value(entity[i]) : decimal_value(entity[i]);
    // The range is tested before the next digit is added, so code cannot overflow 32 bits: it
    // reaches at most 0x10FFFF * 16 + 15 = 0x10FFFFF.
    if (value < 0 || code > 0x10FFFF) return entity;
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
  }
  // "&#x;" passes the length test but has no digits.
  if (digits == 0) return entity;
  // Zero, surrogates and values past Unicode show as the replacement character.
  if (code == 0 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) code = 0xFFFD;
  return utf8(code);
}

// One pass from left to right; decoded characters are not scanned again, so "&amp;lt;" becomes
// "&lt;" and not "<".
std::string decode_entities(const std::string& text) {
  std::string out;
  size_t at = 0;
  while (at < text.size()) {
    size_t amp = text.find('&', at);
    if (amp == std::string::npos) break;
    size_t semi = text.find(';', amp);
    out.append(text, at, amp - at);
    // With no semicolon within 12 bytes the ampersand is plain text. Only it is consumed, so the
    // search goes on right behind it: "R&D department &lt;" becomes "R&D department <".
    if (semi == std::string::npos || semi - amp > 12) {
      out += '&';
      at = amp + 1;
      continue;
    }
    out += decode_entity(text.substr(amp, semi - amp + 1));
    at = semi + 1;
  }
  // Adds what follows the last ampersand handled, which is the whole text when there is none and
  // nothing when an entity ended it.
  out.append(text, at, std::string::npos);
  return out;
}

}  // namespace kelmotra::pdf
