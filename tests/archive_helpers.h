#pragma once

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "temp_folder.h"

namespace kelmotra::testing_support {

// Every entry below `root` as a sorted relative path; folders end with "/",
// symbolic links with "@".
inline std::vector<std::string> tree(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    std::string rel = it->path().lexically_relative(root).string();
    if (it->is_symlink()) {
      rel += "@";
    } else if (it->is_directory()) {
      rel += "/";
    }
    out.push_back(rel);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// Every regular file below `root` (links not followed) whose bytes contain `needle`.
inline std::vector<std::string> files_containing(const std::string& root,
                                                 const std::string& needle) {
  namespace fs = std::filesystem;
  std::vector<std::string> hits;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.is_regular_file() && !entry.is_symlink() &&
        read_bytes(entry.path()).find(needle) != std::string::npos) {
      hits.push_back(entry.path());
    }
  }
  return hits;
}

// The member names of a ZIP file, in archive order, as Info-ZIP's zipinfo lists them.
inline std::vector<std::string> zip_names(const std::string& zip_path) {
  ChildOptions options;
  options.capture_stdout = true;
  std::string out = run_child({"unzip", "-Z1", zip_path}, options).out;
  std::vector<std::string> names;
  std::istringstream lines(out);
  for (std::string line; std::getline(lines, line);) names.push_back(line);
  return names;
}

// Extracts with Info-ZIP's unzip into `dest`; returns its exit status.
inline int unzip_all(const std::string& zip_path, const std::string& password,
                     const std::string& dest) {
  ChildOptions options;
  options.discard_stdout = true;
  return run_child({"unzip", "-qq", "-o", "-P", password, zip_path, "-d", dest}, options)
      .exit_status;
}

}  // namespace kelmotra::testing_support
