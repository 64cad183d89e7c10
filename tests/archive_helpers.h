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

// Where the stored (encrypted, maybe deflated) data of member `name` lies in the ZIP
// file `bytes`, found through the central directory and the member's local header;
// {0, 0} when the archive has no such member. Archives without ZIP64 records only.
struct MemberData {
  size_t offset = 0;
  size_t size = 0;
};
inline MemberData member_data(const std::string& bytes, const std::string& name) {
  const auto u16 = [&](size_t at) {
    return static_cast<size_t>(static_cast<unsigned char>(bytes.at(at))) |
           static_cast<size_t>(static_cast<unsigned char>(bytes.at(at + 1))) << 8;
  };
  const auto u32 = [&](size_t at) { return u16(at) | u16(at + 2) << 16; };
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  if (end == std::string::npos) return {};
  size_t at = u32(end + 16);  // the central directory
  for (size_t i = 0, entries = u16(end + 10); i < entries; ++i) {
    const size_t name_size = u16(at + 28);
    if (bytes.compare(at + 46, name_size, name) == 0 && name_size == name.size()) {
      const size_t local = u32(at + 42);
      return {local + 30 + u16(local + 26) + u16(local + 28), u32(at + 20)};
    }
    at += 46 + name_size + u16(at + 30) + u16(at + 32);
  }
  return {};
}

}  // namespace kelmotra::testing_support
