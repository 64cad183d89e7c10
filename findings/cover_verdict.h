#pragma once

#include <string>
#include <vector>

#include "findings/finding.h"

namespace kelmotra {

// The most characters of a name the cover's verdict shows before "…".
inline constexpr size_t kCoverNameCharacters = 32;

// The verdict sentence of the ordered findings as the PDF's cover shows it:
// verdict_sentence with each subject's name (what follows its first blank: the
// mount point, process, interface, disk) cut to kCoverNameCharacters
// characters and "…", then as plain text: without the backslashes the findings
// put before markup characters.
std::string cover_verdict(const std::vector<Finding>& ordered);

// `shown` (a name as shown_name escapes it) cut to `characters` characters as
// a reader sees them (an escaped character is one, a UTF-8 sequence is one),
// "…" after it when anything was left out; its escapes kept.
std::string cut_shown_name(const std::string& shown, size_t characters);

}  // namespace kelmotra
