#pragma once

#include <string_view>

namespace kelmotra {

// Whether `a` comes before `b` in natural order: runs of ASCII digits compare
// by their value (worker-2 before worker-10; on equal value the shorter run,
// with fewer leading zeros, first), all other bytes by their value.
bool natural_less(std::string_view a, std::string_view b);

}  // namespace kelmotra
