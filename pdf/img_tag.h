#pragma once

#include <optional>
#include <string>

namespace kelmotra::pdf {

// What a raw HTML image tag asks for; width and height are CSS pixels, 0 when absent.
struct ImgTag {
  std::string src;  // the attribute's value with entities decoded, still a URL
  double width = 0;
  double height = 0;
  std::string alt;  // the alternative text, entities decoded
};

// Reads `html` (surrounding blanks and line ends allowed) as one single
// <img ...> tag with quoted or bare attribute values; nullopt for anything
// else, so other raw HTML can be shown as its text.
std::optional<ImgTag> read_img_tag(const std::string& html);

}  // namespace kelmotra::pdf
