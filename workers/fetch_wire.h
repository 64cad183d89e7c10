#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "rrd/series_source.h"

namespace kelmotra {

// The checks' fetches over a worker's channel, beside the graph requests.
// A fetch request is {kFetchRequest, path, cf, start, end} (a graph request
// starts with an absolute folder, never this word). Its answer is
// {"failed", message}, or {"series", start, step, rows, frames, last update, names...}
// followed by `frames` frames {"values", bytes}, each within kMaxFrameBytes:
// the rows' doubles in this machine's order.
inline constexpr const char* kFetchRequest = "fetch";

// The texts of the request for `request`.
std::vector<std::string> fetch_request_texts(const FetchRequest& request);

// True when `texts` is a fetch request rather than a graph request.
bool is_fetch_request(const std::vector<std::string>& texts);

// In the worker: fetches what `request` asks (fetch_series, librrd in this
// process) and writes the answer to `channel`. Returns false when the channel
// failed (the program is gone).
bool answer_fetch(int channel, const std::vector<std::string>& request);

// The answer carrying `series`: its first frame, then series_chunks() frames of
// values, each made when it is sent.
std::vector<std::string> series_head(const Series& series);
size_t series_chunks(const Series& series);
std::vector<std::string> series_chunk(const Series& series, size_t index);

// Reads an answer frame by frame: take() each frame until it returns true.
class SeriesAnswer {
 public:
  // Takes the next frame; true once the answer is whole. Throws Failure
  // (naming nothing: the caller adds the file) when the frame does not fit
  // the answer, or the answer promises more than kMaxFetchedValues values.
  bool take(const std::vector<std::string>& frame);
  // The worker's message, when it answered "failed".
  const std::optional<std::string>& failure() const { return failure_; }
  // The series, once whole.
  Series take_series() { return std::move(series_); }

 private:
  bool started_ = false;
  size_t frames_left_ = 0;
  size_t values_ = 0;  // values promised
  std::optional<std::string> failure_;
  Series series_;
};

}  // namespace kelmotra
