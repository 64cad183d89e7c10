#pragma once

#include <string>
#include <string_view>

namespace kelmotra {

// The SHA-256 of `bytes` in lower-case hexadecimal (64 characters): what the
// process that checked a file records, so that a later reader can tell that it
// holds the same bytes.
std::string content_digest(std::string_view bytes);

}  // namespace kelmotra
