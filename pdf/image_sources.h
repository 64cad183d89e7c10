#pragma once

#include <optional>
#include <string>

#include "base/unique_fd.h"
#include "pdf/png_file.h"

namespace kelmotra::pdf {

// The only files the report's image destinations may name: one name directly
// below the image folder, opened by the folder's descriptor with no link
// followed, or the configured logo. Anything else the text names is not opened.
class ImageSources {
 public:
  // Opens `image_folder` (as the text names it, relative to `base_folder`) by
  // descriptor; `logo` is the logo's destination as the text names it. A folder
  // that cannot be opened admits no image but the logo.
  ImageSources(const std::string& base_folder, const std::string& image_folder,
               const std::string& logo);

  // The file `destination` names, or nullopt when it is neither the logo nor
  // one name ("." and ".." refused) below the image folder.
  std::optional<ImageFile> find(const std::string& destination) const;

  // `path` against `base_folder` as the messages show it.
  std::string shown(const std::string& path) const;

 private:
  std::string base_folder_;
  std::string prefix_;  // the image folder, then "/"
  std::string logo_;
  UniqueFd folder_;
};

}  // namespace kelmotra::pdf
