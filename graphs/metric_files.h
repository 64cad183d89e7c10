#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kelmotra {

// Metric files a graph draws from, keyed and in table order (never sorted).
using FileMap = std::vector<std::pair<std::string, std::string>>;

// True when `path` names a regular file; links are followed, so a link to a
// file counts and a directory or a dangling link does not.
bool is_present(const std::string& path);

// True when every path of the map is present.
bool all_present(const FileMap& files);

// "{'key': 'path', ...}" in map order; "{}" when empty.
std::string map_text(const FileMap& files);

// "['a', 'b']" in order; "[]" when empty.
std::string list_text(const std::vector<std::string>& items);

// The path as it goes inside a graph element: the library splits elements on
// ':', so each ':' is written "\:".
std::string element_path(const std::string& path);

}  // namespace kelmotra
