#pragma once

#include <string>

namespace kelmotra {

// Creates or replaces the file at `path` with `bytes` exactly.
// Throws Failure "cannot write {path}: {reason}" when it cannot.
void write_file(const std::string& path, const std::string& bytes);

// Opens `path` for writing (created or emptied, mode 0600), refusing a symbolic
// link in its last component; returns the descriptor the caller closes.
// Throws Failure "cannot write {path}: {reason}" when it cannot.
int open_output_file(const std::string& path);

}  // namespace kelmotra
