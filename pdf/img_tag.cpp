/*
 * Parses one raw HTML image tag by hand. read_img_tag trims the text, checks its two ends, then
 * walks the attributes between them, decoding each value before storing it; unknown attributes are
 * read and ignored.
 */
#include "pdf/img_tag.h"

#include <cctype>
#include <cstdlib>

#include "pdf/text_decoding.h"

namespace kelmotra::pdf {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// A length in CSS pixels ("200", "200px"); 0 when it is not a positive number.
double pixels(const std::string& value) {
  char* end = nullptr;
  double number = std::strtod(value.c_str(), &end);
  // The negated test refuses NaN as well as zero and negatives, and the upper bound refuses
  // infinity. "50%" leaves "%" behind and gives 0.
  if (end == value.c_str() || !(number > 0) || number > 100000) return 0;
  std::string rest(end);
  return rest.empty() || lower(rest) == "px" ? number : 0;
}

}  // namespace

std::optional<ImgTag> read_img_tag(const std::string& html) {
  size_t begin = 0, end = html.size();
  while (begin < end && is_blank(html[begin])) ++begin;
  while (end > begin && is_blank(html[end - 1])) --end;
  // Five characters is the shortest form, "<img>", so the character after "<img" can be read
  // below.
  if (end - begin < 5 || lower(html.substr(begin, 4)) != "<img" || html[end - 1] != '>') {
    return std::nullopt;
  }
  size_t at = begin + 4;
  // Refuses longer tag names such as "<imgx>".
  if (!is_blank(html[at]) && html[at] != '>' && html[at] != '/') return std::nullopt;
  size_t stop = end - 1;
  if (stop > at && html[stop - 1] == '/') --stop;  // "<img ... />"

  ImgTag tag;
  while (at < stop) {
    while (at < stop && is_blank(html[at])) ++at;
    if (at >= stop) break;
    size_t name_start = at;
    while (at < stop && !is_blank(html[at]) && html[at] != '=') {
      // These characters in a name mean more than one tag or broken quoting: in '<img
      // src="a"><br>' the '>' after the quoted value ends up here.
      if (html[at] == '<' || html[at] == '>' || html[at] == '"' || html[at] == '\'') {
        return std::nullopt;
      }
      ++at;
    }
    std::string name = lower(html.substr(name_start, at - name_start));
    std::string value;
    while (at < stop && is_blank(html[at])) ++at;
    if (at < stop && html[at] == '=') {
      ++at;
      while (at < stop && is_blank(html[at])) ++at;
      if (at < stop && (html[at] == '"' || html[at] == '\'')) {
        size_t close = html.find(html[at], at + 1);
        // The closing quote must come before the tag's own end; a '>' inside the quotes is part of
        // the value.
        if (close == std::string::npos || close >= stop) return std::nullopt;
        value = html.substr(at + 1, close - at - 1);
        at = close + 1;
      } else {
        size_t value_start = at;
        while (at < stop && !is_blank(html[at])) ++at;
        value = html.substr(value_start, at - value_start);
      }
    }
    value = decode_entities(value);
    if (name == "src") tag.src = value;
    if (name == "alt") tag.alt = value;
    if (name == "width") tag.width = pixels(value);
    if (name == "height") tag.height = pixels(value);
  }
  return tag;
}

}  // namespace kelmotra::pdf
