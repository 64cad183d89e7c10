#pragma once

#include <string>
#include <vector>

#include "base/failure.h"

namespace kelmotra {

// One argument of an option or block head as collectd's configuration language
// types it: words true/yes/on and false/no/off are flags, numbers are numbers,
// everything else (quoted or bare) is text.
struct CollectdValue {
  enum class Kind { Text, Number, Flag } kind = Kind::Text;
  std::string text;  // the text, or the word as written for a number or flag
  bool flag = false;
};

// One line ("Key value ...") or one block ("<Key value> ... </Key>") of a file.
struct CollectdItem {
  std::string key;
  std::vector<CollectdValue> values;
  std::vector<CollectdItem> children;
  bool is_block = false;
};

// Text that does not follow the language: the line where it was met and why.
struct CollectdSyntaxError : ProgramError {
  CollectdSyntaxError(int at_line, const std::string& what) : ProgramError(what), line(at_line) {}
  int line;
};

// The items of one file's text in order, blocks with their children: quoted
// strings unescaped (a backslash keeps the next character), "#" comments and
// line breaks after a backslash skipped, keys kept as written. Throws
// CollectdSyntaxError, also for blocks nested more than 64 deep.
std::vector<CollectdItem> parse_collectd_config(const std::string& source);

}  // namespace kelmotra
