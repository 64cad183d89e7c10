#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kelmotra {

// Values for the "{name}" substitutions of a graph element template, e.g. {"file", path}.
using Substitutions = std::vector<std::pair<std::string, std::string>>;

// The template with each "{name}" replaced by its value; every other character,
// "\n", "\l" and "\:" included, is kept as it stands, and values are not scanned
// again. Throws Failure on a name without a value or an unclosed brace (a fault
// in a template table).
std::string fill_template(std::string_view element, const Substitutions& values);

// `values` followed by every palette entry by its name ({"FullBlue", "#0000FF"}, ...),
// so templates can write colours as the graphs' tables name them.
Substitutions with_palette(Substitutions values);

// Fills each template in order and appends the results to `args`.
void append_filled(std::vector<std::string>& args, std::span<const char* const> elements,
                   const Substitutions& values);

}  // namespace kelmotra
