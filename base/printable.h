#pragma once

#include <string>

namespace kelmotra {

// `text` fit for a one-line message: control characters (C0 and DEL) shown as
// \xHH, every other byte kept. The one form for bytes from a file or a peer.
std::string printable(const std::string& text);

}  // namespace kelmotra
