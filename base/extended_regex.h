#pragma once

#include <regex.h>

#include <string>

#include "base/failure.h"

namespace kelmotra {

// Why a pattern is no extended regular expression: regerror's reason alone.
class RegexError : public ProgramError {
 public:
  using ProgramError::ProgramError;
};

// A POSIX extended regular expression (regcomp with REG_EXTENDED), compiled once.
class ExtendedRegex {
 public:
  // Compiles `pattern`; throws RegexError with regerror's reason when it is
  // not a valid expression.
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
