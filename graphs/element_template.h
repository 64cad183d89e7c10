#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmotra {

// Values for the "{name}" substitutions of a graph element template.
using Substitutions = std::vector<std::pair<std::string, std::string>>;

// The template with each "{name}" replaced by its value; every other character,
// "\n", "\l" and "\:" included, is kept as it stands. Throws Failure on a name
// without a value or an unclosed brace (a fault in a template table).
std::string fill_template(std::string_view element, const Substitutions& values);

}  // namespace kelmotra
