/*
 * Runs one table of byte strings through display_text and display_name and compares both results
 * with the strings expected for that row. The two expectations differ just in the rows holding
 * control or format characters; elsewhere both functions must agree.
 */
#include "base/display_text.h"

#include <gtest/gtest.h>

#include <string>

namespace kelmotra {
namespace {

// Names from the data root as a reader sees them: well-formed UTF-8 unchanged,
// each byte outside a well-formed sequence one U+FFFD; in names only, controls
// U+FFFD and format characters their code.
TEST(DisplayText, InvalidBytesBecomeReplacementCharacters) {
  // U+FFFD in UTF-8, appended once per rejected byte rather than once per broken sequence: the
  // cut-short "\xE4\xB8" expects r twice.
  const std::string r = "\xEF\xBF\xBD";
  struct Row {
    const char* what;
    // Built from a plain literal, so it would end at a NUL byte; a row containing one needs an
    // explicit length.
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
      // Format characters draw nothing: in names each is shown as its code.
      {"right-to-left override", "evil\u202Egnp.exe", "evil\u202Egnp.exe", "evil<U+202E>gnp.exe"},
      {"every bidirectional embedding and isolate", "\u202A\u202B\u202C\u202D\u2066\u2069",
       "\u202A\u202B\u202C\u202D\u2066\u2069", "<U+202A><U+202B><U+202C><U+202D><U+2066><U+2069>"},
      {"zero-width space, joiners, word joiner", "a\u200Bb\u200C\u200D\u2060",
       "a\u200Bb\u200C\u200D\u2060", "a<U+200B>b<U+200C><U+200D><U+2060>"},
      {"byte order mark: upper-case digits", "\uFEFFsshd", "\uFEFFsshd", "<U+FEFF>sshd"},
      {"marks, soft hyphen, Mongolian separator, invisible operators",
       "\u061C\u200E\u200F\u00AD\u180E\u2061\u2064\u206A\u206F\uFFF9\uFFFB",
       "\u061C\u200E\u200F\u00AD\u180E\u2061\u2064\u206A\u206F\uFFF9\uFFFB",
       "<U+061C><U+200E><U+200F><U+00AD><U+180E><U+2061><U+2064><U+206A><U+206F><U+FFF9>"
       "<U+FFFB>"},
      {"a tag character: five digits", "x\U000E0041", "x\U000E0041", "x<U+E0041>"},
      {"visible neighbours stay", "\u200A\u2010\u2070\u202F\uFFFC",
       "\u200A\u2010\u2070\u202F\uFFFC", "\u200A\u2010\u2070\u202F\uFFFC"},
  };
  for (const Row& row : rows) {
    // EXPECT lets the remaining rows run after a mismatch, and the streamed label tells which row
    // failed.
    EXPECT_EQ(display_text(row.bytes), row.text) << row.what;
    EXPECT_EQ(display_name(row.bytes), row.name) << row.what;
  }
}

}  // namespace
}  // namespace kelmotra
