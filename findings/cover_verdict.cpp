#include "findings/cover_verdict.h"

#include <string_view>

#include "findings/figure_text.h"
#include "findings/findings_text.h"

namespace kelmotra {
namespace {

// The characters shown_name puts a backslash before.
constexpr std::string_view kEscaped = "\\`*_[]<&|";

// True when `text` holds an escaped character at `at`: a backslash and one of kEscaped.
bool escape_at(const std::string& text, size_t at) {
  return text[at] == '\\' && at + 1 < text.size() && kEscaped.find(text[at + 1]) != kEscaped.npos;
}

}  // namespace

std::string cut_shown_name(const std::string& shown, size_t characters) {
  size_t at = 0;
  for (size_t counted = 0; at < shown.size(); ++counted) {
    if (counted == characters) return shown.substr(0, at) + "…";
    if (escape_at(shown, at)) {
      at += 2;
      continue;
    }
    ++at;  // past the lead byte, then past its continuation bytes
    while (at < shown.size() && (static_cast<unsigned char>(shown[at]) & 0xC0) == 0x80) ++at;
  }
  return shown;
}

std::string cover_verdict(const std::vector<Finding>& ordered) {
  std::vector<Finding> cut = ordered;
  for (Finding& f : cut) {
    const size_t blank = f.subject.find(' ');
    if (blank == std::string::npos) continue;
    f.subject = f.subject.substr(0, blank + 1) +
                cut_shown_name(f.subject.substr(blank + 1), kCoverNameCharacters);
  }
  return without_escapes(verdict_sentence(cut));
}

}  // namespace kelmotra
