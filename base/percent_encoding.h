#pragma once

#include <string>

namespace kelmotra {

// `path` with every byte outside RFC 3986's unreserved set (letters, digits,
// "-", ".", "_", "~") and "/" written as "%XX" (upper-case hex), so that any
// file name survives as a Markdown link destination, an HTML src and a file:// URL.
std::string percent_encode_path(const std::string& path);

// `text` with every "%XX" (two hex digits, either case) replaced by its byte; a
// "%" not followed by two hex digits stays as it is.
std::string percent_decode(const std::string& text);

// The value of the hex digit `c` (0-9, a-f, A-F), or -1 for any other character.
int hex_digit_value(char c);

}  // namespace kelmotra
