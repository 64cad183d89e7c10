#pragma once

#include <string>

namespace kelmotra {

// The hidden file that marks a folder as kelmotra's work folder; never packed, never removed.
constexpr const char* kWorkFolderMarker = ".kelmotra-work-folder";
// The hidden file that marks a folder as the root of a fleet run's work folders.
constexpr const char* kFleetMarker = ".kelmotra-fleet";

// The mkostemp pattern of the temporary archive written beside `archive_name` in
// `folder`: "{folder}/.{archive_name}.XXXXXX".
std::string temporary_archive_pattern(const std::string& folder, const std::string& archive_name);

// True when `name` is a temporary archive of `archive_name` (".{archive_name}." and
// at least one more character), as a run writes it or a killed run leaves it.
bool is_temporary_archive(const std::string& name, const std::string& archive_name);

}  // namespace kelmotra
