#include "base/extended_regex.h"

namespace kelmotra {

ExtendedRegex::ExtendedRegex(const std::string& pattern) {
  const int status = ::regcomp(&compiled_, pattern.c_str(), REG_EXTENDED);
  if (status != 0) {
    char reason[256] = {};
    ::regerror(status, &compiled_, reason, sizeof reason);
    ::regfree(&compiled_);
    throw RegexError(reason);
  }
}

ExtendedRegex::~ExtendedRegex() { ::regfree(&compiled_); }

bool ExtendedRegex::matches_at_start(const std::string& text) const {
  // The leftmost match is reported; one starting at 0 exists exactly when the
  // leftmost one starts there.
  regmatch_t match{};
  return ::regexec(&compiled_, text.c_str(), 1, &match, 0) == 0 && match.rm_so == 0;
}

}  // namespace kelmotra
