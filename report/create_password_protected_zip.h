#pragma once

#include <string>

namespace kelmotra {

// Packs every regular file below `folder_path` into an encrypted ZIP at
// `zip_path`, then removes the loose files.
void create_password_protected_zip(const std::string& folder_path, const std::string& zip_path,
                                   const std::string& password);

}  // namespace kelmotra
