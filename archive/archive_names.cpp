/*
 * Keeps the naming of temporary archives in one place, so the name created and the name recognised
 * share one prefix.
 */
#include "archive/archive_names.h"

namespace kelmotra {
namespace {

std::string temporary_prefix(const std::string& archive_name) { return "." + archive_name + "."; }

}  // namespace

std::string temporary_archive_pattern(const std::string& folder, const std::string& archive_name) {
  return folder + "/" + temporary_prefix(archive_name) + "XXXXXX";
}

bool is_temporary_archive(const std::string& name, const std::string& archive_name) {
  const std::string prefix = temporary_prefix(archive_name);
  // ".kelmotra.zip.a1B2c3" matches "kelmotra.zip"; the bare prefix ".kelmotra.zip." does not.
  return name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace kelmotra
