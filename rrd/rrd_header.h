#pragma once

#include <ctime>
#include <string>
#include <vector>

namespace kelmotra {

// What an RRD file's header says, read by our own bounded reader (never by
// librrd): enough to know what a fetch would cost before librrd is asked.
struct RrdHeader {
  struct Archive {
    std::string cf;            // "AVERAGE", "MIN", "MAX", ...
    unsigned long rows = 0;    // rows kept
    unsigned long points = 0;  // primary data points per row
  };
  unsigned long step = 0;          // seconds per primary data point
  size_t sources = 0;              // data sources per row
  std::vector<std::string> names;  // the data sources, in column order
  std::vector<Archive> archives;
  time_t last_update = 0;
};

// The most header bytes the reader accepts; collectd's files hold a few kilobytes.
inline constexpr size_t kMaxRrdHeaderBytes = 1U << 20;

// Reads and checks the header of the open RRD file `fd` (shown as `shown`):
// librrd's layout on this machine, at most kMaxRrdHeaderBytes, a step above 0,
// every archive's rows and points above 0 and its span within the clock, and a
// file at least as long as its archives. Throws Failure "cannot read {shown}: {reason}".
RrdHeader read_rrd_header(int fd, const std::string& shown);

// The start of the oldest row the finest archive of `cf` keeps; 0 when the
// file has no such archive.
time_t finest_archive_start(const RrdHeader& header, const char* cf);

// How to fetch one consolidation function over a period without surprises:
// the span and the resolution to ask librrd for, and what it will then return.
struct FetchPlan {
  time_t start = 0;       // the span asked: the period's part the archives hold,
  time_t end = 0;         // never past the period's end or the last update
  unsigned long ask = 1;  // the step handed to rrd_fetch_r
  time_t step = 0;        // the step of the archive librrd will choose
  size_t rows = 0;        // rows librrd will return; 0 when the file holds none in the period
  size_t values = 0;      // rows times data sources: what librrd allocates
};

// The plan for fetching `cf` over the period [start, end] from a file with
// `header`: over the part of the period the file's archives of `cf` hold (from
// the oldest row any of them keeps to the last update, cut to the period), at
// the finest archive that holds all of that part and returns at most
// `max_values` values, predicting librrd's own choice of archive. A file that
// holds nothing in the period gets a plan of no rows at its finest step (librrd
// need not be asked). Throws Failure "cannot read {shown} ({cf}): {reason}"
// when the file has no such archive, when the chosen step is more than a
// thousand times the period, or when every archive holding that part would
// return more than `max_values` values. When `records_from` is later than the
// part's start (an earlier fetch found the first record there), the part
// starts there instead, so that a finer archive may hold it.
FetchPlan plan_fetch(const RrdHeader& header, const char* cf, time_t start, time_t end,
                     size_t max_values, const std::string& shown, time_t records_from = 0);

}  // namespace kelmotra
