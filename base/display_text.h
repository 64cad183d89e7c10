#pragma once

#include <string>
#include <string_view>

namespace kelmotra {

// `bytes` as text a reader can be shown: valid UTF-8 passes unchanged, and
// every byte that is not part of a well-formed UTF-8 sequence becomes U+FFFD.
// Paths and graph arguments keep their bytes; only what is shown goes through here.
std::string display_text(std::string_view bytes);

// A name from the data root (a process, interface, disk or file system) as one
// line of shown text: display_text, and every C0 control and DEL also U+FFFD.
std::string display_name(std::string_view bytes);

}  // namespace kelmotra
