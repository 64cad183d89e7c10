/*
 * Carries one fetch over a worker's channel as frames of texts. The asking side builds the
 * request; the worker parses it, fetches the series and sends either a failure or a head frame
 * followed by the values in chunks. The receiving side checks the head, works out from it how many
 * bytes must follow, and then accepts only frames of exactly the expected size. Both sides cut the
 * values by the same chunk size, so they must agree on it.
 */
#include "workers/fetch_wire.h"

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "base/failure.h"
#include "workers/wire_protocol.h"

namespace kelmotra {
namespace {

// Room for the frame's count and the two texts' lengths and the word "values".
constexpr size_t kValueChunkBytes = (kMaxFrameBytes - 64) / sizeof(double) * sizeof(double);
// The most data sources an answer may name.
constexpr size_t kMaxNames = 1000;

// The whole decimal number `text` (an optional '-' and digits only) into `value`.
bool number(const std::string& text, long long& value) {
  // The longest 64-bit value, -9223372036854775808, has 20 characters. The first character is
  // checked because strtoll would also accept leading spaces or a '+'. A lone "-" converts nothing
  // and leaves `end` on the '-', so it fails below, as does "12x"; a value out of range sets
  // errno.
  if (text.empty() || text.size() > 20) return false;
  if (text[0] != '-' && (text[0] < '0' || text[0] > '9')) return false;
  char* end = nullptr;
  errno = 0;
  value = std::strtoll(text.c_str(), &end, 10);
  return errno == 0 && *end == '\0';
}

// The request `texts` carries; throws Failure when malformed.
FetchRequest parse_request(const std::vector<std::string>& texts) {
  long long start = 0, end = 0;
  if (texts.size() != 5 || !number(texts[3], start) || !number(texts[4], end)) {
    throw Failure("cannot fetch: malformed request");
  }
  return {texts[1], texts[2], static_cast<time_t>(start), static_cast<time_t>(end)};
}

}  // namespace

std::vector<std::string> fetch_request_texts(const FetchRequest& request) {
  return {kFetchRequest, request.path, request.cf, std::to_string(request.start),
          std::to_string(request.end)};
}

bool is_fetch_request(const std::vector<std::string>& texts) {
  return !texts.empty() && texts[0] == kFetchRequest;
}

// Rounds up: one double more than a full chunk makes two chunks, and no values make none. take()
// repeats this sum to check the promised count.
size_t series_chunks(const Series& series) {
  return (series.values.size() * sizeof(double) + kValueChunkBytes - 1) / kValueChunkBytes;
}

std::vector<std::string> series_head(const Series& series) {
  std::vector<std::string> head = {"series",
                                   std::to_string(series.start),
                                   std::to_string(series.step),
                                   std::to_string(series.rows()),
                                   std::to_string(series_chunks(series)),
                                   std::to_string(series.last_update)};
  head.insert(head.end(), series.names.begin(), series.names.end());
  return head;
}

// `index` must be below series_chunks(), or the unsigned `bytes - at` would wrap. The last chunk
// carries what remains, and no double is split between chunks.
std::vector<std::string> series_chunk(const Series& series, size_t index) {
  const size_t bytes = series.values.size() * sizeof(double);
  const size_t at = index * kValueChunkBytes;
  const char* data = reinterpret_cast<const char*>(series.values.data());
  return {"values", std::string(data + at, std::min(kValueChunkBytes, bytes - at))};
}

bool answer_fetch(int channel, const std::vector<std::string>& request) {
  Series series;
  try {
    // Parsing and fetching end before anything is sent, so "failed" can only be the first frame.
    // The result tells whether the channel worked, not whether the fetch did.
    const FetchRequest asked = parse_request(request);
    series = fetch_series(asked.path, asked.cf.c_str(), asked.start, asked.end);
  } catch (const std::exception& e) {
    return send_texts(channel, {"failed", e.what()});
  }
  if (!send_texts(channel, series_head(series))) return false;
  for (size_t i = 0; i < series_chunks(series); ++i) {
    if (!send_texts(channel, series_chunk(series, i))) return false;
  }
  return true;
}

bool SeriesAnswer::take(const std::vector<std::string>& frame) {
  if (!started_) {
    started_ = true;
    if (frame.size() == 2 && frame[0] == "failed") {
      failure_ = frame[1];
      return true;
    }
    // Six fields come before the names. A shorter frame counts as having no names, and testing
    // that first keeps the indexing and the division below valid. Dividing the limit by `names`,
    // instead of multiplying by `rows`, avoids overflow on a huge row count.
    const size_t names = frame.size() < 6 ? 0 : frame.size() - 6;
    long long start = 0, step = 0, rows = 0, frames = 0, last = 0;
    if (names == 0 || names > kMaxNames || frame[0] != "series" || !number(frame[1], start) ||
        !number(frame[2], step) || !number(frame[3], rows) || !number(frame[4], frames) ||
        !number(frame[5], last) || step <= 0 || rows < 0 ||
        static_cast<unsigned long long>(rows) > kMaxFetchedValues / names) {
      throw Failure("malformed or oversized answer");
    }
    values_ = static_cast<size_t>(rows) * names;
    const size_t bytes = values_ * sizeof(double);
    if (frames != static_cast<long long>((bytes + kValueChunkBytes - 1) / kValueChunkBytes)) {
      throw Failure("malformed answer");
    }
    frames_left_ = static_cast<size_t>(frames);
    series_.start = static_cast<time_t>(start);
    series_.step = static_cast<time_t>(step);
    series_.last_update = static_cast<time_t>(last);
    series_.names.assign(frame.begin() + 6, frame.end());
    series_.values.reserve(values_);
    // A series without rows is whole with its head alone.
    return frames_left_ == 0;
  }
  const size_t have = series_.values.size() * sizeof(double);
  // Every frame must be full except the last, which holds the rest: for one chunk and 8 bytes, a
  // full frame and then one of 8.
  const size_t expected = std::min(kValueChunkBytes, values_ * sizeof(double) - have);
  if (frames_left_ == 0 || frame.size() != 2 || frame[0] != "values" ||
      frame[1].size() != expected) {
    throw Failure("malformed answer");
  }
  const size_t count = expected / sizeof(double);
  const size_t old = series_.values.size();
  series_.values.resize(old + count);
  std::memcpy(series_.values.data() + old, frame[1].data(), expected);
  return --frames_left_ == 0;
}

}  // namespace kelmotra
