#pragma once

#include <ctime>
#include <exception>
#include <string>

#include "rrd/rrd_series.h"

namespace kelmotra {

// One fetch the checks ask for: a file, a consolidation function and the
// period, as fetch_series takes them.
struct FetchRequest {
  std::string path;
  std::string cf;
  time_t start = 0;
  time_t end = 0;
};

// Thrown by a SeriesSource whose fetches were cancelled: not a Failure, so that
// nothing that leaves out one unreadable file swallows it.
class FetchCancelled : public std::exception {
 public:
  const char* what() const noexcept override { return "the fetches were cancelled"; }
};

// Where the checks' series come from: the seam between the checks and librrd.
// The run reads through worker processes (workers/WorkerSeriesSource), so that
// librrd never runs for the checks in the run's own process; the worker itself
// and the tests read in place (LibrrdSeriesSource). Used by one thread at a time;
// cancel() may come from any thread.
class SeriesSource {
 public:
  virtual ~SeriesSource() = default;
  // The rows of `request`. Throws Failure "cannot read {path} ({cf}): {reason}",
  // or FetchCancelled once cancel() was called.
  virtual Series fetch(const FetchRequest& request) = 0;
  // Makes the fetch in progress, and every later one, end with FetchCancelled soon.
  virtual void cancel() {}
};

// fetch_series in this process.
class LibrrdSeriesSource : public SeriesSource {
 public:
  Series fetch(const FetchRequest& request) override {
    return fetch_series(request.path, request.cf.c_str(), request.start, request.end);
  }
};

}  // namespace kelmotra
