/*
 * Builds a caption from a figure's number and note, putting a full-width space before each part
 * present, so an absent one leaves no gap.
 */
#include "pdf/image_note.h"

#include "base/display_text.h"

namespace kelmotra::pdf {

std::string figure_caption(int number, const ImageNote& note) {
  std::string caption = "图 " + std::to_string(number);
  if (!note.subject.empty()) {
    caption += "　" + (note.subject_kind.empty() ? "" : note.subject_kind + " ") +
               display_name(note.subject);
  }
  if (!note.shows.empty()) caption += "　" + note.shows;
  return caption;
}

}  // namespace kelmotra::pdf
