#pragma once

#include <string>
#include <vector>

#include "base/unique_fd.h"

namespace kelmotra {

// The names in the folder open as `folder_fd` ("." and ".." left out), in the
// operating system's listing order. The descriptor stays open and unmoved.
// Throws Failure "cannot read folder {shown_path}: {reason}".
std::vector<std::string> folder_entries(int folder_fd, const std::string& shown_path);

// Opens the sub-folder `name` of `folder_fd` without following a link in its place
// (O_DIRECTORY|O_NOFOLLOW). An empty handle when it cannot; errno says why.
UniqueFd open_folder_at(int folder_fd, const std::string& name);

// Opens the folder `relative` ("a/b", or "" for the folder itself) below
// `root_fd`, one component at a time, never following a link. An empty handle
// when it cannot; errno says why.
UniqueFd open_folder_below(int root_fd, const std::string& relative);

}  // namespace kelmotra
