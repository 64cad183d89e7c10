/*
 * Tests whether files exist and writes maps, lists and paths as text.
 */
#include "graphs/metric_files.h"

#include <sys/stat.h>

namespace kelmotra {

bool is_present(const std::string& path) {
  struct stat st {};
  // Any failure of stat, such as a parent folder that may not be searched, counts as not present.
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// An empty map counts as all present.
bool all_present(const FileMap& files) {
  for (const auto& [key, path] : files) {
    if (!is_present(path)) return false;
  }
  return true;
}

std::string map_text(const FileMap& files) {
  std::string out = "{";
  for (size_t i = 0; i < files.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + files[i].first + "': '" + files[i].second + "'";
  }
  return out + "}";
}

std::string list_text(const std::vector<std::string>& items) {
  std::string out = "[";
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += ", ";
    out += "'" + items[i] + "'";
  }
  return out + "]";
}

std::string element_path(const std::string& path) {
  std::string out;
  out.reserve(path.size());
  for (char c : path) {
    // For example, "/a:b" becomes "/a\:b"; other characters are copied unchanged.
    if (c == ':') out += '\\';
    out += c;
  }
  return out;
}

}  // namespace kelmotra
