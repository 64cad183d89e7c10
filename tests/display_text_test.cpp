#include "base/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelmotra {
namespace {

// Names from the data root as a reader sees them: well-formed UTF-8 unchanged,
// each byte outside a well-formed sequence one U+FFFD, controls only in names.
TEST(DisplayText, InvalidBytesBecomeReplacementCharacters) {
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    const char* what;
    std::string bytes;
    std::string text;
    std::string name;
  };
  const Row rows[] = {
      {"ascii", "nginx", "nginx", "nginx"},
      {"chinese and emoji", "进程 \xF0\x9F\x98\x80", "进程 \xF0\x9F\x98\x80",
       "进程 \xF0\x9F\x98\x80"},
      {"two stray bytes", "bad\xff\xfe", "bad" + r + r, "bad" + r + r},
      {"lone continuation", "a\x80z", "a" + r + "z", "a" + r + "z"},
      {"cut short at the end", "ab\xE4\xB8", "ab" + r + r, "ab" + r + r},
      {"overlong slash", "\xC0\xAF", r + r, r + r},
      {"overlong three bytes", "\xE0\x80\xAF", r + r + r, r + r + r},
      {"surrogate", "\xED\xA0\x80", r + r + r, r + r + r},
      {"past U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r, r + r + r + r},
      {"largest code point", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF", "\xF4\x8F\xBF\xBF"},
      {"controls", "a\nb\x1b[2J\x7f", "a\nb\x1b[2J\x7f", "a" + r + "b" + r + "[2J" + r},
      {"empty", "", "", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(display_text(row.bytes), row.text) << row.what;
    EXPECT_EQ(display_name(row.bytes), row.name) << row.what;
  }
}

}  // namespace
}  // namespace kelmotra
