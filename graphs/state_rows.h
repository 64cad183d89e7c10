#pragma once

#include <span>
#include <string>
#include <vector>

#include "graphs/metric_files.h"

namespace kelmotra {

// One series of a graph that draws one file per state: the state's variable
// name, its file (relative to the folder the graph reads), colour, legend and
// description (empty where the graph's elements print none).
struct StateRow {
  const char* state;
  const char* file;
  const char* colour;
  const char* legend;
  const char* description = "";
};

// The map {state, folder/file} of `rows`, in row order.
FileMap state_files(std::span<const StateRow> rows, const std::string& folder);

// Fills `elements` once per row, in row order, with {state}, {file} (folder/file
// written as inside a graph element), {colour}, {legend} and {description},
// and appends the results to `args`.
void append_state_rows(std::vector<std::string>& args, std::span<const char* const> elements,
                       std::span<const StateRow> rows, const std::string& folder);

}  // namespace kelmotra
