/*
 * Creates round-robin database files through librrd whose layout and content look like those
 * collectd leaves behind. write_rrd_file turns a planned file into text arguments, one definition
 * per data source followed by the strings of collectd_archives, creates the file, sends the whole
 * history in a single update call and then changes the heartbeats. The steps must run in that
 * order, since the history may need a wider heartbeat than the final one. The error state is
 * cleared before each create, update and tune call, so the message in a thrown exception belongs
 * to that call.
 */
#include "tests/testhost/rrd_file_writer.h"

#include <rrd.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <stdexcept>

namespace kelmotra::testhost {
namespace {

constexpr unsigned long kStep = 10;  // collectd's Interval
constexpr int kHeartbeat = 20;       // twice the interval, as collectd sets it
constexpr int kRows = 1200;          // collectd's RRARows
constexpr int kSpans[] = {3600, 86400, 604800, 2678400, 31622400};

std::string library_error() {
  const char* e = rrd_get_error();
  return e != nullptr && *e != '\0' ? e : "unknown error";
}

void append_number(std::string& out, double v) {
  char buffer[64];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, 12);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

void append_integer(std::string& out, long long v) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, v);
  out.append(buffer, ec == std::errc() ? end : buffer);
}

// The result only borrows the characters: the strings must outlive it and stay unchanged until
// librrd has returned.
std::vector<const char*> pointers(const std::vector<std::string>& texts) {
  std::vector<const char*> out;
  out.reserve(texts.size());
  for (const std::string& t : texts) out.push_back(t.c_str());
  return out;
}

}  // namespace

std::vector<std::string> collectd_archives() {
  std::vector<std::string> out;
  int cdp_len = 0;
  for (int span : kSpans) {
    // A span too short to fill 1200 rows is stretched: 3600 s holds 360 steps, so it becomes 12000
    // s with one step per row. A day then gives floor(86400 / 12000) = 7 steps per row and
    // ceil(86400 / 70) = 1235 rows; rounding up keeps the whole span covered.
    if (span / static_cast<int>(kStep) < kRows) span = static_cast<int>(kStep) * kRows;
    cdp_len = cdp_len == 0 ? 1 : static_cast<int>(std::floor(double(span) / double(kRows * kStep)));
    const int cdp_num = static_cast<int>(std::ceil(double(span) / double(cdp_len * kStep)));
    for (const char* cf : {"AVERAGE", "MIN", "MAX"}) {
      char text[80];
      std::snprintf(text, sizeof text, "RRA:%s:%.10f:%d:%d", cf, 0.1, cdp_len, cdp_num);
      out.emplace_back(text);
    }
  }
  return out;
}

void write_rrd_file(const std::string& path, const PlannedFile& file,
                    const std::vector<time_t>& times) {
  if (times.empty()) throw std::runtime_error("no update times for " + path);

  // The history is written with a heartbeat wide enough for its sparse older points,
  // then narrowed to collectd's, so the file ends up as collectd leaves it.
  time_t widest_gap = kStep;
  for (size_t i = 1; i < times.size(); ++i)
    widest_gap = std::max(widest_gap, times[i] - times[i - 1]);
  // The extra step leaves room above the widest gap: gaps of 26350 s give 26360, while a history
  // at plain 10 s steps stays at 20.
  const std::string fill_heartbeat =
      std::to_string(std::max<time_t>(kHeartbeat, widest_gap + kStep));

  std::vector<std::string> definitions;
  definitions.reserve(file.sources.size());
  for (const DataSource& s : file.sources) {
    definitions.push_back("DS:" + s.name + (s.kind == SourceKind::Derive ? ":DERIVE:" : ":GAUGE:") +
                          fill_heartbeat + ":" + s.min + ":" + s.max);
  }
  for (std::string& a : collectd_archives()) definitions.push_back(std::move(a));
  std::vector<const char*> definition_args = pointers(definitions);
  rrd_clear_error();
  // librrd takes only updates later than the file's start time, so the start lies one step before
  // the first of them.
  if (rrd_create_r(path.c_str(), kStep, times.front() - static_cast<time_t>(kStep),
                   static_cast<int>(definition_args.size()), definition_args.data()) != 0) {
    throw std::runtime_error("cannot create " + path + ": " + library_error());
  }

  // Counters start somewhere above zero, as after some uptime, and grow by rate * time.
  std::vector<double> counters(file.sources.size(), 1.0e6);
  std::vector<std::string> updates;
  updates.reserve(times.size());
  for (size_t i = 0; i < times.size(); ++i) {
    const time_t t = times[i];
    const double elapsed = i == 0 ? 0.0 : static_cast<double>(t - times[i - 1]);
    std::string u;
    append_integer(u, static_cast<long long>(t));
    for (size_t s = 0; s < file.sources.size(); ++s) {
      const DataSource& source = file.sources[s];
      u.push_back(':');
      const double value = source.value(t);
      if (std::isnan(value)) {
        u.push_back('U');  // nothing recorded at t
      } else if (source.kind == SourceKind::Derive) {
        // The sum stays a double and only the written text is rounded, so rounding errors do not
        // pile up. A rate of 2.5 over 10 s moves 1000000 to 1000025, which librrd turns back into
        // 2.5 per second; negative rates count as zero.
        counters[s] += std::max(0.0, value) * elapsed;
        append_integer(u, std::llround(counters[s]));
      } else {
        append_number(u, value);
      }
    }
    updates.push_back(std::move(u));
  }
  std::vector<const char*> update_args = pointers(updates);
  rrd_clear_error();
  if (rrd_update_r(path.c_str(), nullptr, static_cast<int>(update_args.size()),
                   update_args.data()) != 0) {
    throw std::runtime_error("cannot update " + path + ": " + library_error());
  }

  std::vector<std::string> tune = {"tune", path};
  for (const DataSource& s : file.sources) {
    tune.push_back("--heartbeat");
    tune.push_back(s.name + ":" + std::to_string(kHeartbeat));
  }
  std::vector<char*> tune_args;
  tune_args.reserve(tune.size());
  for (std::string& t : tune) tune_args.push_back(t.data());
  // librrd declares its tune operation outside its thread-safe set: one at a time.
  static std::mutex tune_lock;
  std::lock_guard<std::mutex> hold(tune_lock);
  rrd_clear_error();
  if (rrd_tune(static_cast<int>(tune_args.size()), tune_args.data()) != 0) {
    throw std::runtime_error("cannot set the heartbeat of " + path + ": " + library_error());
  }
}

}  // namespace kelmotra::testhost
