#pragma once

#include <string>

namespace kelmotra {

// Creates or replaces the file at `path` with `bytes` exactly.
// Throws Failure "cannot write {path}: {reason}" when it cannot.
void write_file(const std::string& path, const std::string& bytes);

}  // namespace kelmotra
