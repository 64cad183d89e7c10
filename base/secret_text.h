#pragma once

#include <string>
#include <string_view>

namespace kelmotra {

// Zeroes all of `text`'s buffer, past its end too (a short string keeps its
// bytes inside the object), and leaves it empty.
void wipe_text(std::string& text) noexcept;

// Text that must not outlive its use in memory, such as the archive password:
// every buffer it holds is zeroed before it is freed or handed over.
class SecretText {
 public:
  SecretText() = default;
  explicit SecretText(std::string_view text) : text_(text) {}
  ~SecretText() { wipe(); }
  SecretText(const SecretText& other) = default;
  // Wipes the text held before taking `other`'s.
  SecretText& operator=(const SecretText& other);
  // Takes `other`'s text and zeroes what `other` keeps of it.
  SecretText(SecretText&& other) noexcept;
  SecretText& operator=(SecretText&& other) noexcept;

  // Adds `more` at the end; a buffer it outgrows is zeroed before it is freed.
  void append(std::string_view more);
  // Zeroes the text and its buffer, leaving it empty.
  void wipe() noexcept { wipe_text(text_); }

  std::string_view view() const { return text_; }
  // For interfaces that take a std::string; the caller must not copy it.
  const std::string& str() const { return text_; }
  bool empty() const { return text_.empty(); }

  friend bool operator==(const SecretText& secret, std::string_view text) {
    return secret.view() == text;
  }

 private:
  std::string text_;
};

}  // namespace kelmotra
