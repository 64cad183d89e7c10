/*
 * Expands a table of states into the file map for presence tests and into graph elements. Both
 * join folder and file alike, so the file tested is the file drawn.
 */
#include "graphs/state_rows.h"

#include "graphs/element_template.h"

namespace kelmotra {

FileMap state_files(std::span<const StateRow> rows, const std::string& folder) {
  FileMap files;
  for (const StateRow& row : rows) files.emplace_back(row.state, folder + "/" + row.file);
  return files;
}

void append_state_rows(std::vector<std::string>& args, std::span<const char* const> elements,
                       std::span<const StateRow> rows, const std::string& folder) {
  for (const StateRow& row : rows) {
    // Only the path inside an element is escaped; the map keeps the plain one.
    append_filled(args, elements,
                  {{"state", row.state},
                   {"file", element_path(folder + "/" + row.file)},
                   {"colour", row.colour},
                   {"legend", row.legend},
                   {"description", row.description}});
  }
}

}  // namespace kelmotra
