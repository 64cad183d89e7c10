#pragma once

#include <string>

namespace kelmotra {

// `path` with every byte outside RFC 3986's unreserved set (letters, digits,
// "-", ".", "_", "~") and "/" written as "%XX" (upper-case hex), so that any
// file name survives as a Markdown link destination and an HTML src.
std::string percent_encode_path(const std::string& path);

}  // namespace kelmotra
