#pragma once

#include <string>

namespace kelmotra::pdf {

// What the report knows of one image line besides its text: the file as the
// line names it (before percent-encoding), the section it belongs to, the one
// thing it shows ("" for none: the whole host) and what kind of thing that is
// ("进程", "网口", ...), and what the graph shows ("CPU 时间"). Handed to the
// renderer beside the Markdown, so nothing is read back out of file names.
struct ImageNote {
  std::string path;
  std::string section;
  std::string subject;
  std::string subject_kind;
  std::string shows;
};

}  // namespace kelmotra::pdf
