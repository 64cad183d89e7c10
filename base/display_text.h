#pragma once

#include <string>
#include <string_view>

namespace kelmotra {

// `bytes` as text a reader can be shown: valid UTF-8 passes unchanged, and
// every byte that is not part of a well-formed UTF-8 sequence becomes U+FFFD.
// Paths and graph arguments keep their bytes; only what is shown goes through here.
std::string display_text(std::string_view bytes);

// A name from the data root (a process, interface, disk or file system) as one
// line of shown text: display_text, every C0 control and DEL also U+FFFD, and
// every format character (bidirectional controls such as U+202E, zero-width
// characters such as U+200B, the soft hyphen: Unicode's category Cf) shown as
// its code, "<U+202E>", so that nothing in a name is invisible or turns the
// text around it.
std::string display_name(std::string_view bytes);

}  // namespace kelmotra
