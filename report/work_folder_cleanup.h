#pragma once

#include <string>
#include <vector>

namespace kelmotra {

// The removal command as an argv: find below `folder_path` every regular file not named
// `spared_name` and remove each with "rm -f"; under sudo unless `as_root`.
std::vector<std::string> cleanup_command(const std::string& folder_path,
                                         const std::string& spared_name, bool as_root);

// Runs cleanup_command (sudo only when not already root) and waits for it. Folders,
// symbolic links and files named `spared_name` stay. A clean-up that cannot start or
// ends with a non-zero status is a warning on standard error; returns false then.
bool remove_loose_files(const std::string& folder_path, const std::string& spared_name);

}  // namespace kelmotra
