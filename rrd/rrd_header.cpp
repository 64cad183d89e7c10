#include "rrd/rrd_header.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <optional>

#include "base/failure.h"
#include "base/file_io.h"

// librrd's own description of its file layout on this machine.
#define RRD_EXPORT_DEPRECATED
#include <rrd.h>

namespace kelmotra {
namespace {

// Data sources and archives beyond these are no collectd file.
constexpr unsigned long kMaxSources = 1000;
constexpr unsigned long kMaxArchives = 1000;
// The longest span an archive may cover, in seconds (about 35,000 years): far
// beyond any real file, and small enough that no sum librrd makes overflows.
constexpr unsigned long long kMaxSpan = 1ULL << 40;
// A chosen step longer than this many periods gives no figure worth having.
constexpr time_t kMaxStepPeriods = 1000;

// a * b, or nullopt when it exceeds `limit`.
std::optional<unsigned long long> product(unsigned long long a, unsigned long long b,
                                          unsigned long long limit) {
  if (a != 0 && b > limit / a) return std::nullopt;
  return a * b;
}

std::string seconds(unsigned long long s) { return std::to_string(s) + " s"; }

// One archive of the consolidation function asked for, as librrd weighs it.
struct Candidate {
  time_t step = 0;
  time_t first = 0;  // the start of the oldest row it holds
};

// The archive rrd_fetch_fn chooses when asked for `ask` over [start, end]: of
// those that reach back to `start`, the step nearest `ask` (the first on a tie);
// when none does, the one reaching furthest back, then the nearest step.
size_t librrd_choice(const std::vector<Candidate>& all, time_t ask, time_t start, time_t end) {
  std::optional<size_t> full, part;
  time_t full_diff = 0, part_diff = 0, part_match = 0;
  for (size_t i = 0; i < all.size(); ++i) {
    const time_t diff = std::llabs(ask - all[i].step);
    if (all[i].first <= start) {
      if (!full || diff < full_diff) {
        full = i;
        full_diff = diff;
      }
    } else {
      const time_t match = (end - start) - (all[i].first - start);
      if (!part || part_match < match || (part_match == match && diff < part_diff)) {
        part = i;
        part_match = match;
        part_diff = diff;
      }
    }
  }
  if (full) return *full;
  return part.value_or(0);
}

}  // namespace

RrdHeader read_rrd_header(int fd, const std::string& shown) {
  const std::string what = "cannot read " + shown;
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw Failure(system_error_text(what, errno));
  if (!S_ISREG(st.st_mode)) throw Failure(what + ": not a regular file");
  const auto size = static_cast<unsigned long long>(st.st_size);

  stat_head_t head{};
  size_t got = 0;
  if (int err = read_fully_or_errno(fd, &head, sizeof head, got); err != 0) {
    throw Failure(system_error_text(what, err));
  }
  if (got != sizeof head || std::memcmp(head.cookie, RRD_COOKIE, sizeof RRD_COOKIE) != 0) {
    throw Failure(what + ": not an RRD file");
  }
  if (head.float_cookie != FLOAT_COOKIE) {
    throw Failure(what + ": not an RRD file of this machine's kind");
  }
  const char* v = head.version;
  if (v[0] != '0' || v[1] != '0' || v[2] != '0' || v[3] < '1' || v[3] > '5' || v[4] != '\0') {
    throw Failure(what + ": unknown RRD version");
  }
  const int version = v[3] - '0';
  if (head.ds_cnt == 0 || head.ds_cnt > kMaxSources) {
    throw Failure(what + ": " + std::to_string(head.ds_cnt) + " data sources");
  }
  if (head.rra_cnt == 0 || head.rra_cnt > kMaxArchives) {
    throw Failure(what + ": " + std::to_string(head.rra_cnt) + " archives");
  }
  if (head.pdp_step == 0) throw Failure(what + ": its step is 0");

  const size_t sources = head.ds_cnt;
  const size_t archives = head.rra_cnt;
  const size_t live = version < 3 ? sizeof(time_t) : sizeof(live_head_t);
  const size_t header_bytes = sizeof head + sources * sizeof(ds_def_t) +
                              archives * sizeof(rra_def_t) + live + sources * sizeof(pdp_prep_t) +
                              archives * sources * sizeof(cdp_prep_t) +
                              archives * sizeof(rra_ptr_t);
  if (header_bytes > kMaxRrdHeaderBytes || header_bytes > size) {
    throw Failure(what + ": the file is shorter than its header");
  }
  std::string rest(sizeof(ds_def_t) * sources + sizeof(rra_def_t) * archives + live, '\0');
  if (int err = read_fully_or_errno(fd, rest.data(), rest.size(), got); err != 0) {
    throw Failure(system_error_text(what, err));
  }
  if (got != rest.size()) throw Failure(what + ": the file is shorter than its header");

  RrdHeader header;
  header.step = head.pdp_step;
  header.sources = sources;
  for (size_t i = 0; i < sources; ++i) {
    ds_def_t def{};
    std::memcpy(&def, rest.data() + i * sizeof(ds_def_t), sizeof def);
    def.ds_nam[DS_NAM_SIZE - 1] = '\0';
    header.names.emplace_back(def.ds_nam);
  }
  const char* at = rest.data() + sizeof(ds_def_t) * sources;
  unsigned long long data_values = 0;
  for (size_t i = 0; i < archives; ++i, at += sizeof(rra_def_t)) {
    rra_def_t def{};
    std::memcpy(&def, at, sizeof def);
    def.cf_nam[CF_NAM_SIZE - 1] = '\0';
    if (def.row_cnt == 0 || def.pdp_cnt == 0) {
      throw Failure(what + ": an archive without rows");
    }
    const auto step = product(head.pdp_step, def.pdp_cnt, kMaxSpan);
    const auto span = step ? product(*step, def.row_cnt, kMaxSpan) : std::nullopt;
    if (!span) throw Failure(what + ": an archive spans more than " + seconds(kMaxSpan));
    data_values += def.row_cnt;  // at most kMaxArchives * kMaxSpan: no overflow
    header.archives.push_back({def.cf_nam, def.row_cnt, def.pdp_cnt});
  }
  const auto data_bytes = product(data_values, sources * sizeof(rrd_value_t), size);
  if (!data_bytes || *data_bytes > size - header_bytes) {
    throw Failure(what + ": the file is shorter than its archives");
  }
  if (version < 3) {
    time_t last = 0;
    std::memcpy(&last, at, sizeof last);
    header.last_update = last;
  } else {
    live_head_t head_live{};
    std::memcpy(&head_live, at, sizeof head_live);
    header.last_update = head_live.last_up;
  }
  if (header.last_update < 0 || static_cast<unsigned long long>(header.last_update) > kMaxSpan) {
    throw Failure(what + ": its last update lies beyond the clock");
  }
  return header;
}

time_t finest_archive_start(const RrdHeader& header, const char* cf) {
  time_t finest = 0, first = 0;
  for (const RrdHeader::Archive& a : header.archives) {
    if (a.cf != cf) continue;
    // read_rrd_header bounded every product here by kMaxSpan.
    const auto step = static_cast<time_t>(header.step * a.points);
    if (finest != 0 && step >= finest) continue;
    finest = step;
    first = header.last_update - header.last_update % step - step * static_cast<time_t>(a.rows);
  }
  return first;
}

FetchPlan plan_fetch(const RrdHeader& header, const char* cf, time_t start, time_t end,
                     size_t max_values, const std::string& shown, time_t records_from) {
  const std::string what = "cannot read " + shown + " (" + cf + ")";
  if (start < 0 || end <= start || static_cast<unsigned long long>(end) > kMaxSpan) {
    throw Failure(what + ": the period is empty");
  }
  std::vector<Candidate> all;
  for (const RrdHeader::Archive& a : header.archives) {
    if (a.cf != cf) continue;
    // read_rrd_header bounded every product here by kMaxSpan.
    const auto step = static_cast<time_t>(header.step * a.points);
    const time_t last = header.last_update - header.last_update % step;
    all.push_back({step, last - step * static_cast<time_t>(a.rows)});
  }
  if (all.empty()) throw Failure(what + ": the file holds no " + cf + " archive");

  // The part of the period the archives hold: from the oldest row any of them
  // keeps to the last update, never past the period's end.
  time_t held_from = all.front().first;
  time_t finest = all.front().step;
  for (const Candidate& c : all) {
    held_from = std::min(held_from, c.first);
    finest = std::min(finest, c.step);
  }
  FetchPlan plan;
  plan.start = std::max({start, held_from, records_from});
  plan.end = std::min(end, header.last_update);
  if (plan.end <= plan.start) {
    plan.start = start;
    plan.end = end;
    plan.ask = static_cast<unsigned long>(finest);
    plan.step = finest;
    return plan;
  }
  // rrd_fetch_fn's own arithmetic: start down to a step, end up past one.
  auto rows_at = [&](time_t step) {
    const time_t first = plan.start - plan.start % step;
    const time_t last = plan.end + (step - plan.end % step);
    return static_cast<size_t>((last - first) / step + 1);
  };
  // The finest archive that holds the whole part within the values bound;
  // asking for its very step makes librrd take it.
  std::optional<time_t> fits, coarsest;
  for (const Candidate& c : all) {
    if (c.first > plan.start) continue;
    if (!coarsest || c.step > *coarsest) coarsest = c.step;
    if (rows_at(c.step) <= max_values / header.sources && (!fits || c.step < *fits)) {
      fits = c.step;
    }
  }
  const time_t ask = fits ? *fits : coarsest.value_or(finest);
  const time_t step = all[librrd_choice(all, ask, plan.start, plan.end)].step;
  if (step / kMaxStepPeriods > end - start) {
    throw Failure(what + ": its step of " + seconds(step) +
                  " is more than a thousand times the period");
  }
  plan.ask = static_cast<unsigned long>(ask);
  plan.step = step;
  plan.rows = rows_at(step);
  if (plan.rows > max_values / header.sources) {
    throw Failure(what + ": a fetch at its step of " + seconds(step) + " would return " +
                  std::to_string(plan.rows) + " rows of " + std::to_string(header.sources) +
                  " values, more than " + std::to_string(max_values) + " values");
  }
  plan.values = plan.rows * header.sources;
  return plan;
}

}  // namespace kelmotra
