#pragma once

#include <string>

namespace kelmotra::pdf {

// What the report knows of one image line besides its text: the file as the
// line names it (before percent-encoding), the section it belongs to, the one
// thing it shows ("" for none: the whole host) and what kind of thing that is
// ("进程", "网口", ...), and what the graph shows ("CPU 时间"), and the digest
// (content_digest) of the PNG as the process that drew it checked it ("" when
// unchecked or unsound: the renderer then checks it). Handed to the renderer
// beside the Markdown, so nothing is read back out of file names.
struct ImageNote {
  std::string path;
  std::string section;
  std::string subject;
  std::string subject_kind;
  std::string shows;
  std::string png_digest;
};

// The caption of figure `number` (its image line's place among all image lines,
// from 1), as the PDF draws it under the graph and REPORT.md and REPORT.html
// give it: "图 37　进程 nginx　CPU 时间" (the subject and what it shows left out
// when the note has none); the subject shown as display_name shows it.
std::string figure_caption(int number, const ImageNote& note);

}  // namespace kelmotra::pdf
