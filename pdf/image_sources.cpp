/*
 * Decides which file an image destination in the text may open. The constructor opens the image
 * folder once, and find checks a destination as plain text, then pairs the bare name with that
 * descriptor.
 */
#include "pdf/image_sources.h"

#include <fcntl.h>

namespace kelmotra::pdf {

ImageSources::ImageSources(const std::string& base_folder, const std::string& image_folder,
                           const std::string& logo)
    : base_folder_(base_folder), logo_(logo) {
  // Trailing slashes must go, as O_NOFOLLOW would not stop a link named with one.
  std::string folder = image_folder;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.empty()) return;
  prefix_ = folder + "/";
  folder_ =
      UniqueFd(::open(shown(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
}

std::string ImageSources::shown(const std::string& path) const {
  if (path.empty() || path.front() == '/' || base_folder_.empty()) return path;
  return base_folder_.back() == '/' ? base_folder_ + path : base_folder_ + "/" + path;
}

std::optional<ImageFile> ImageSources::find(const std::string& destination) const {
  if (!logo_.empty() && destination == logo_) {
    return ImageFile{AT_FDCWD, shown(destination), shown(destination)};
  }
  if (folder_.get() < 0 || destination.rfind(prefix_, 0) != 0) return std::nullopt;
  // "images/memory.png" leaves "memory.png"; "images/a/b.png" leaves a slash and is refused.
  const std::string name = destination.substr(prefix_.size());
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos) {
    return std::nullopt;
  }
  return ImageFile{folder_.get(), name, shown(destination)};
}

}  // namespace kelmotra::pdf
