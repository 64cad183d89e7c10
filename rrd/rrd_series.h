#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace kelmotra {

// The rows librrd's fetch returns for one file and consolidation function:
// row i covers the step ending at start + (i + 1) * step; an unknown value is
// NaN. No row ends after the period's end.
struct Series {
  time_t start = 0;
  time_t step = 0;
  std::vector<std::string> names;  // the data sources, in column order
  std::vector<double> values;      // row after row, names.size() values each
  time_t last_update = 0;          // the file's last update, as its header says

  size_t rows() const { return names.empty() ? 0 : values.size() / names.size(); }
  // The column of data source `name`; names.size() when there is none.
  size_t column(const std::string& name) const;
  double at(size_t row, size_t column) const { return values[row * names.size() + column]; }
  time_t time_of(size_t row) const { return start + static_cast<time_t>(row + 1) * step; }
};

// The most values one fetch may return; a larger answer is refused.
constexpr size_t kMaxFetchedValues = 4'000'000;

// Fetches `path` with consolidation function `cf` ("MAX", "MIN", "AVERAGE") over
// the period [start, end] through librrd's rrd_fetch_r, retried while collectd
// holds the file's lock as a graph is. The file's header is read first by our
// own reader, and the file refused before librrd sees it when what librrd would
// do with it is unsound or too large; librrd then reads that same open file as
// plan_fetch says (the part of the period the file holds, at the finest archive
// holding it within the values bound). Rows ending after `end` are left out; a
// file holding nothing in the period gives no rows (librrd not asked). Calls
// librrd: run it in a process that may die.
// Throws Failure "cannot read {path} ({cf}): {reason}".
Series fetch_series(const std::string& path, const char* cf, time_t start, time_t end);

// The time of the file's last update, as its header says (our own reader, no
// librrd); 0 when unknown.
time_t last_update(const std::string& path);

}  // namespace kelmotra
