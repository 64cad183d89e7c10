/*
 * Fills {name} placeholders in graph element strings and collects the results as arguments. Values
 * pass through with_palette when elements name colours, then append_filled runs fill_template on
 * each element. An unclosed brace or a name without a value throws Failure.
 */
#include "graphs/element_template.h"

#include "base/failure.h"
#include "graphs/graph_styles.h"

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
    // With "a{x}b" and x set to "1", open is 1 and close is 3: "a" is copied, then "1", and pos
    // becomes 4, leaving "b" for the tail.
    out.append(element.substr(pos, open - pos));
    const std::string_view name = element.substr(open + 1, close - open - 1);
    bool found = false;
    for (const auto& [key, value] : values) {
      if (key == name) {
        // The value is not scanned again, so braces inside it stay literal.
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
  // After a closing placeholder pos equals the size, for which substr gives an empty view rather
  // than throwing.
  out.append(element.substr(pos));
  return out;
}

Substitutions with_palette(Substitutions values) {
  static const Substitutions palette = {
      {"FullRed", Colors::FullRed},
      {"FullGreen", Colors::FullGreen},
      {"FullBlue", Colors::FullBlue},
      {"FullYellow", Colors::FullYellow},
      {"FullCyan", Colors::FullCyan},
      {"LightGray", Colors::LightGray},
      {"HalfRed", Colors::HalfRed},
      {"HalfGreen", Colors::HalfGreen},
      {"HalfBlue", Colors::HalfBlue},
      {"HalfYellow", Colors::HalfYellow},
      {"HalfCyan", Colors::HalfCyan},
      {"HalfMagenta", Colors::HalfMagenta},
      {"HalfBlueGreen", Colors::HalfBlueGreen},
      {"DeuteranopiaRed", Colors::DeuteranopiaRed},
      {"DeuteranopiaGreen", Colors::DeuteranopiaGreen},
      {"DeuteranopiaBlue", Colors::DeuteranopiaBlue},
      {"DeuteranopiaPurple", Colors::DeuteranopiaPurple},
      {"DeuteranopiaYellow", Colors::DeuteranopiaYellow},
      {"DeuteranopiaOrange", Colors::DeuteranopiaOrange},
      {"BrightRed", Colors::BrightRed},
      {"BrightBlue", Colors::BrightBlue},
      {"BrightGreen", Colors::BrightGreen},
      {"BrightMagenta", Colors::BrightMagenta},
  };
  // The palette goes last because fill_template takes the first match, so a caller's value
  // overrides a colour of the same name.
  values.insert(values.end(), palette.begin(), palette.end());
  return values;
}

// If an element throws, those filled before it remain in args.
void append_filled(std::vector<std::string>& args, std::span<const char* const> elements,
                   const Substitutions& values) {
  for (const char* element : elements) args.push_back(fill_template(element, values));
}

}  // namespace kelmotra
