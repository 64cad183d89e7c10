#include "graphs/element_template.h"

#include "run/failure.h"

namespace kelmotra {

std::string fill_template(std::string_view element, const Substitutions& values) {
  std::string out;
  size_t pos = 0;
  while (pos < element.size()) {
    const size_t open = element.find('{', pos);
    if (open == std::string_view::npos) break;
    const size_t close = element.find('}', open);
    if (close == std::string_view::npos) {
      throw Failure("unclosed substitution in graph element " + std::string(element));
    }
    out.append(element.substr(pos, open - pos));
    const std::string_view name = element.substr(open + 1, close - open - 1);
    bool found = false;
    for (const auto& [key, value] : values) {
      if (key == name) {
        out += value;
        found = true;
        break;
      }
    }
    if (!found) {
      throw Failure("no value for {" + std::string(name) + "} in graph element " +
                    std::string(element));
    }
    pos = close + 1;
  }
  out.append(element.substr(pos));
  return out;
}

}  // namespace kelmotra
