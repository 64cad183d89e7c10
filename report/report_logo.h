#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace kelmotra {

// The largest logo file copied; a larger one is left out with a warning.
inline constexpr size_t kMaxLogoBytes = 16u << 20;

// Copies the logo at `logo_path` into `image_folder` (an absolute path; created
// 0700 when missing) as "logo" with the logo's extension ("logo.png"), a new
// 0600 file that replaces whatever stood at that name without following it;
// `image_name` is the image folder as the report names it ("images"). The logo
// is read only when it is a regular file that is not a symbolic link, of at most
// kMaxLogoBytes. A logo that cannot be read gives no copy and one warning
// naming it and the reason. An extension of other than ASCII letters and digits
// (or longer than ten) is left off the copy's name. Returns the copy as the
// report names it, relative to the work folder ("images/logo.png"), or nullopt
// for none. Throws Failure naming the copy when it cannot be written.
std::optional<std::string> copy_logo(const std::string& logo_path, const std::string& image_folder,
                                     const std::string& image_name);

}  // namespace kelmotra
