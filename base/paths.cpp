/*
 * Splits and joins paths purely as text, without touching the file system or resolving "." and
 * "..".
 */
#include "base/paths.h"

namespace kelmotra {

std::string join_path(const std::string& first, const std::string& second) {
  if (!second.empty() && second.front() == '/') return second;
  if (first.empty() || first.back() == '/') return first + second;
  return first + "/" + second;
}

std::string relative_to_folder(const std::string& path, const std::string& folder) {
  std::string prefix = folder;
  while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
  // The closing slash keeps "/work/a" from counting as inside "/w".
  if (prefix != "/") prefix += '/';
  return path.rfind(prefix, 0) == 0 ? path.substr(prefix.size()) : path;
}

std::string folder_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  // For "/a" the slash is at 0, where substr would give an empty string instead of the root.
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  size_t slash = path.rfind('/');
  // A path ending in "/" gives an empty name.
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace kelmotra
