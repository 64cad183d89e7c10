#pragma once

#include <string>

namespace kelmotra {

// Joins two paths: the second when it is absolute, else first + "/" + second
// (no "/" added when the first is empty or already ends in one).
std::string join_path(const std::string& first, const std::string& second);

// `path` relative to `folder` when it lies inside it ("/w/images/a.png" in "/w"
// gives "images/a.png"); otherwise `path` unchanged.
std::string relative_to_folder(const std::string& path, const std::string& folder);

// The folder that holds `path`: "." for a bare name, "/" for a name at the root.
std::string folder_of(const std::string& path);

// The last component of `path` (all of it when it holds no "/").
std::string name_of(const std::string& path);

}  // namespace kelmotra
