#include "pdf/outline.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "base/display_text.h"

namespace kelmotra::pdf {
namespace {

// One subject's entry below a section: its title and the first graph showing it.
struct SubjectEntry {
  std::string subject;
  std::string title;
  Mark mark;
};

// The note of the image at `path`, or none (not the report's own image).
const ImageNote* note_of(const std::string& path, const std::vector<ImageNote>& notes) {
  for (const ImageNote& note : notes) {
    if (note.path == path) return &note;
  }
  return nullptr;
}

int add_entry(cairo_surface_t* surface, int parent, const std::string& title, const Mark& mark,
              bool open = false) {
  char link[96];
  std::snprintf(link, sizeof link, "page=%zu pos=[%.1f %.1f]", mark.page + 1, kMargin, mark.y);
  return cairo_pdf_surface_add_outline(
      surface, parent, title.c_str(), link,
      open ? CAIRO_PDF_OUTLINE_FLAG_OPEN : static_cast<cairo_pdf_outline_flags_t>(0));
}

}  // namespace

void add_outline(cairo_surface_t* surface, const std::vector<Block>& blocks,
                 const std::vector<Mark>& marks, const std::vector<ImageNote>& notes) {
  int section = CAIRO_PDF_OUTLINE_ROOT;
  // Of the open section, in the order the body shows them, so the bookmarks
  // follow the pages.
  std::vector<SubjectEntry> subjects;
  auto add_subjects = [&] {
    for (const SubjectEntry& entry : subjects) add_entry(surface, section, entry.title, entry.mark);
    subjects.clear();
  };
  for (const Mark& mark : marks) {
    const Block& block = blocks[mark.block];
    if (block.kind == BlockKind::Image) {
      const ImageNote* note = note_of(block.path, notes);
      if (note == nullptr || note->subject.empty()) continue;
      const bool known = std::any_of(subjects.begin(), subjects.end(), [&](const SubjectEntry& e) {
        return e.subject == note->subject;
      });
      if (known) continue;
      // A bare number ("0", a processor) says what it is only after its kind.
      const bool bare_number = note->subject.find_first_not_of("0123456789") == std::string::npos;
      const std::string kind =
          bare_number && !note->subject_kind.empty() ? note->subject_kind + " " : "";
      subjects.push_back({note->subject, kind + display_name(note->subject), mark});
      continue;
    }
    add_subjects();
    std::string title;
    for (const TextRun& run : block.runs) title += run.text;
    const bool top = block.level <= 2;
    int id = add_entry(surface, top ? CAIRO_PDF_OUTLINE_ROOT : section, title, mark, top);
    if (block.level <= 2) section = block.level == 2 ? id : CAIRO_PDF_OUTLINE_ROOT;
  }
  add_subjects();
}

}  // namespace kelmotra::pdf
