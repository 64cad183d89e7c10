#pragma once

#include <regex.h>

#include <string>

namespace kelmotra {

// A POSIX extended regular expression (regcomp with REG_EXTENDED), compiled once.
class ExtendedRegex {
 public:
  // Compiles `pattern`; throws std::invalid_argument with regerror's reason
  // when it is not a valid expression.
  explicit ExtendedRegex(const std::string& pattern);
  ~ExtendedRegex();
  ExtendedRegex(const ExtendedRegex&) = delete;
  ExtendedRegex& operator=(const ExtendedRegex&) = delete;

  // True when the expression matches a stretch of `text` that begins at its
  // first character (the rest of `text` may follow the match).
  bool matches_at_start(const std::string& text) const;

 private:
  regex_t compiled_{};
};

}  // namespace kelmotra
