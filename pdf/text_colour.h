#pragma once

#include <cstddef>

namespace kelmotra::pdf {

// A stretch of the Markdown text the PDF draws in a colour of its own (the
// findings' level words), in bytes from the text's start. Handed to the renderer
// beside the Markdown, so no colour is read back out of the words.
struct TextColour {
  size_t offset = 0;
  size_t length = 0;
  unsigned rgb = 0;  // 0xRRGGBB
};

}  // namespace kelmotra::pdf
