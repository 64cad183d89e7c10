#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelmotra {

// Values for the words in braces of an element template, e.g. {"file", path}.
using Substitutions = std::vector<std::pair<std::string, std::string>>;

// The template with every "{word}" replaced by that word's value, all other
// characters kept as they stand ("\\n" stays a backslash and n). Values are
// not scanned again. Throws std::logic_error on a word without a value.
std::string fill_template(const std::string& element, const Substitutions& values);

// `values` followed by every palette entry by its name ({"FullBlue", "#0000FF"}, ...),
// so templates can write colours as the graphs' tables name them.
Substitutions with_palette(Substitutions values);

// Fills each template in order and appends the results to `args`.
void append_filled(std::vector<std::string>& args, const std::vector<const char*>& elements,
                   const Substitutions& values);

}  // namespace kelmotra
