#include "base/secret_text.h"

#include <string.h>

#include <algorithm>
#include <utility>

namespace kelmotra {

void wipe_text(std::string& text) noexcept {
  // Within the capacity resize never reallocates, and makes every byte of the
  // buffer part of the text, so that all of it may be zeroed.
  text.resize(text.capacity());
  ::explicit_bzero(text.data(), text.size());
  text.clear();
}

SecretText& SecretText::operator=(const SecretText& other) {
  if (this != &other) {
    wipe();
    text_ = other.text_;
  }
  return *this;
}

SecretText::SecretText(SecretText&& other) noexcept : text_(std::move(other.text_)) {
  other.wipe();
}

SecretText& SecretText::operator=(SecretText&& other) noexcept {
  if (this != &other) {
    wipe();
    text_ = std::move(other.text_);
    other.wipe();
  }
  return *this;
}

void SecretText::append(std::string_view more) {
  if (more.size() > text_.capacity() - text_.size()) {
    // Grown here rather than by std::string, which would free the old buffer unwiped.
    std::string larger;
    larger.reserve(std::max(2 * text_.capacity(), text_.size() + more.size()));
    larger.append(text_);
    wipe();
    text_.swap(larger);  // `larger` now holds the zeroed buffer, freed below
  }
  text_.append(more);
}

}  // namespace kelmotra
