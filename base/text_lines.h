#pragma once

#include <string_view>
#include <vector>

namespace kelmotra {

// The lines of `text` as std::getline splits them (a final line feed ends the
// last line, it starts no empty one), viewed in place: nothing is copied, so a
// secret in `text` stays where it is.
std::vector<std::string_view> lines_of(std::string_view text);

}  // namespace kelmotra
