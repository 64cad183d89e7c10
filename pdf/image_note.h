#pragma once

#include <string>

namespace kelmotra::pdf {

// What the report knows of one image line besides its text: the file as the
// line names it (before percent-encoding), the section it belongs to, and the
// process or interface it shows ("" for none). Handed to the renderer beside
// the Markdown, so nothing is read back out of file names.
struct ImageNote {
  std::string path;
  std::string section;
  std::string subject;
};

}  // namespace kelmotra::pdf
