#include "rrd/rrd_series.h"

#include <fcntl.h>
#include <rrd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>

#include "base/failure.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "rrd/lock_retry.h"
#include "rrd/rrd_header.h"

namespace kelmotra {
namespace {

// What rrd_fetch_r hands out, freed the way librrd allocates it.
struct FetchAnswer {
  time_t start = 0;
  time_t end = 0;
  unsigned long step = 1;
  unsigned long count = 0;
  char** names = nullptr;
  rrd_value_t* data = nullptr;

  FetchAnswer() = default;
  FetchAnswer(const FetchAnswer&) = delete;
  FetchAnswer& operator=(const FetchAnswer&) = delete;
  ~FetchAnswer() { release(); }
  // The names can be freed only while count is still known, so it is zeroed last. Clearing the
  // pointers lets the destructor run after an earlier release without freeing twice.
  void release() {
    if (names != nullptr) {
      for (unsigned long i = 0; i < count; ++i) rrd_freemem(names[i]);
      rrd_freemem(static_cast<void*>(names));
    }
    if (data != nullptr) rrd_freemem(data);
    names = nullptr;
    data = nullptr;
    count = 0;
  }
};

// `message` with every mention of `alias` (the open file's name under /proc)
// given as `path`.
std::string named(std::string message, const std::string& alias, const std::string& path) {
  // The search resumes after the inserted path, so the loop ends even when path itself contains
  // alias.
  for (size_t at = 0; (at = message.find(alias, at)) != std::string::npos; at += path.size()) {
    message.replace(at, alias.size(), path);
  }
  return message;
}

}  // namespace

size_t Series::column(const std::string& name) const {
  for (size_t i = 0; i < names.size(); ++i) {
    if (names[i] == name) return i;
  }
  return names.size();
}

namespace {

// The rows librrd returns for `plan` from the open file `fd` (`path`), none
// ending after `end`.
Series fetch_planned(int fd, const std::string& path, const char* cf, const FetchPlan& plan,
                     time_t end, const RrdHeader& header) {
  const std::string what = "cannot read " + printable(path) + " (" + cf + ")";
  Series series;
  series.last_update = header.last_update;
  if (plan.rows == 0) {
    series.start = plan.start;
    series.step = plan.step;
    series.names = header.names;
    return series;
  }
  // librrd opens the very file whose header was read, whatever the path names now.
  const std::string alias = "/proc/self/fd/" + std::to_string(fd);
  FetchAnswer answer;
  const std::string message = call_retrying_locked([&](std::string& text) {
    answer.release();
    answer.start = plan.start;
    answer.end = plan.end;
    answer.step = plan.ask;
    rrd_clear_error();
    const int rc = rrd_fetch_r(alias.c_str(), cf, &answer.start, &answer.end, &answer.step,
                               &answer.count, &answer.names, &answer.data);
    const bool failed = rc != 0 || rrd_test_error();
    text = failed && rrd_test_error() ? rrd_get_error() : "";
    rrd_clear_error();
    return !failed;
  });
  if (!message.empty()) throw Failure(what + ": " + printable(named(message, alias, path)));
  if (answer.count == 0 || answer.step == 0 || answer.end < answer.start) {
    throw Failure(what + ": the file holds no data source");
  }
  const auto step = static_cast<time_t>(answer.step);
  auto rows = static_cast<size_t>((answer.end - answer.start) / step);
  if (rows > kMaxFetchedValues / answer.count) {
    throw Failure(what + ": more than " + std::to_string(kMaxFetchedValues) + " values");
  }
  // No row that ends after the period's end (or after now) is read into a figure.
  while (rows > 0 && answer.start + static_cast<time_t>(rows) * step > end) --rows;
  series.start = answer.start;
  series.step = step;
  for (unsigned long i = 0; i < answer.count; ++i) series.names.emplace_back(answer.names[i]);
  series.values.assign(answer.data, answer.data + rows * answer.count);
  return series;
}

// The start of the first row of `series` with a known value; nullopt when none.
std::optional<time_t> first_record(const Series& series) {
  for (size_t row = 0; row < series.rows(); ++row) {
    for (size_t column = 0; column < series.names.size(); ++column) {
      if (std::isfinite(series.at(row, column))) return series.time_of(row) - series.step;
    }
  }
  return std::nullopt;
}

}  // namespace

Series fetch_series(const std::string& path, const char* cf, time_t start, time_t end) {
  const std::string shown = printable(path);
  const std::string what = "cannot read " + shown + " (" + cf + ")";
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) throw Failure(system_error_text(what, errno));
  const RrdHeader header = read_rrd_header(file.get(), shown);
  const FetchPlan plan = plan_fetch(header, cf, start, end, kMaxFetchedValues, shown);
  Series series = fetch_planned(file.get(), path, cf, plan, end, header);
  if (plan.rows == 0) return series;
  // Every archive spans its rows from the file's creation on, its records only
  // from collectd's first value: when the records start later than the part
  // planned (a file collectd created minutes ago, a host down for most of the
  // period), a finer archive holding all of them is read instead.
  const std::optional<time_t> first = first_record(series);
  const time_t from = first ? *first : finest_archive_start(header, cf);
  if (from <= plan.start) return series;
  const FetchPlan finer = plan_fetch(header, cf, start, end, kMaxFetchedValues, shown, from);
  if (finer.rows == 0 || finer.step >= plan.step) return series;
  Series again = fetch_planned(file.get(), path, cf, finer, end, header);
  if (first && !first_record(again)) return series;
  return again;
}

time_t last_update(const std::string& path) {
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
  if (file.get() < 0) return 0;
  try {
    return read_rrd_header(file.get(), printable(path)).last_update;
  } catch (const Failure&) {
    return 0;
  }
}

}  // namespace kelmotra
