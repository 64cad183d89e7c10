#pragma once

#include <cmath>
#include <ctime>
#include <deque>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "collectd/collectd_flush.h"
#include "collectd/collectd_running.h"
#include "collectd/host_data_choice.h"
#include "findings/finding.h"
#include "findings/process_ranking.h"
#include "rrd/rrd_series.h"
#include "rrd/series_source.h"
#include "sections/section_data.h"
#include "sections/section_selection.h"
#include "settings/config.h"

namespace kelmotra {

// What the checks read: the host folder, the report's period, the limits, how
// late collectd's values may reach the files, what the flush before drawing
// found, whether collectd runs now, the processors, disks and interfaces the
// graphs draw (this machine's, or another host's folder's own), when this
// machine last started, and whose data the folder holds with the host folder's
// name (as items name the host).
struct CheckInput {
  std::string data_folder = {};
  time_t start = 0;
  time_t end = 0;
  Thresholds thresholds = {};
  WriteBackDelay write_back = {.seconds = 20, .rrdcached_assumed = false};
  FlushReport flush = {};
  // Whether collectd runs now; NotLooked unless the data are this machine's
  // collectd's, found from its own configuration.
  CollectdRunning collectd_now = {};
  // The data root holding the host folder, where other folders written within
  // the period are named beside too little coverage; "" for another host's
  // data, whose neighbours are other hosts.
  std::string data_root = {};
  LiveNames live = {};
  time_t boot_time = 0;  // when this machine last started; 0 when unknown
  DataOwner owner = DataOwner::ThisMachine;
  std::string host = {};
};

// What the checks found, and one warning per file or figure they had to leave
// out; what each monitored process used, in folder order; and whether the
// period holds no record at all (the findings then are the one host item).
struct CheckOutcome {
  std::vector<Finding> findings;
  std::vector<std::string> warnings;
  std::vector<ProcessUse> processes;
  bool nothing_recorded = false;
};

struct Column;

// One run of the checks: the input, every series fetched at most once per file
// and consolidation function (through `source`, found again by a hash of both)
// and kept until released, and what was found so far. Checks add to it.
class CheckRun {
 public:
  CheckRun(CheckInput input, SeriesSource& source) : input_(std::move(input)), source_(source) {}

  // The most warnings one check keeps; the rest are counted in one line.
  static constexpr size_t kWarningsPerCheck = 5;

  const CheckInput& input() const { return input_; }
  const Thresholds& limits() const { return input_.thresholds; }
  // data_folder/relative.
  std::string path(const std::string& relative) const;
  // True when data_folder/relative is a regular file (links followed).
  bool has_file(const std::string& relative) const;
  // The sub-folders of the host folder whose names start with `prefix`, in name order.
  std::vector<std::string> folders(const std::string& prefix) const;
  // The regular files of the sub-folder `folder` whose names start with `prefix`
  // and end in ".rrd", in name order.
  std::vector<std::string> files(const std::string& folder, const std::string& prefix) const;

  // The fetched rows of data_folder/relative, fetched on first use as the
  // fetch planner says (the part of the period the file holds, at its finest
  // archive within the values bound); nullptr (one warning noted, and the
  // failure kept for add_unreadable) when the file cannot be read. Throws
  // FetchCancelled once the source is cancelled.
  const Series* series(const std::string& relative, const char* cf);
  // Lets go of every series fetched from data_folder/relative (every
  // consolidation function, a failed fetch too): for a file no later check
  // reads, once its figures are taken, so that the run holds only a few files'
  // rows whatever the number of processes. Pointers into them become invalid;
  // a later series() fetches the file again.
  void release(const std::string& relative) noexcept;
  // How many fetches (series or failures) the run holds.
  size_t held() const { return fetched_.size(); }
  // The column of `source` in `series`; warns (and keeps the failure for
  // add_unreadable) and returns series.names.size() when the file has no such
  // data source.
  size_t column(const Series& series, const std::string& relative, const std::string& source);
  // The 无数据 item "无法读取 {file}：{cause}" for the last file the current check
  // could not read (a fetch that failed, a data source missing), counted like
  // every item; nothing when the check had no such failure since the last call.
  void add_unreadable(std::string subject, std::optional<SectionId> section);
  // True when the current check could not read a file since the last add_unreadable.
  bool has_unreadable() const { return unreadable_.has_value(); }
  // The words add_unreadable would add ("无法读取 {file}：{cause}"), forgotten
  // once taken; nullopt when there is no such failure.
  std::optional<std::string> take_unreadable();

  // Brings the parts of one share onto the same rows. Parts at different steps
  // or over different stretches are resampled onto the coarsest step among
  // them, over the stretch all of them hold, as time-weighted means of their
  // known values (a row is known when known values cover at least half of it).
  // Returns "" when the parts share rows then (`parts` may now point at
  // resampled series, kept as long as the run), else the reason none could be made.
  std::string align(std::vector<Column>& parts);

  // Rows of a share left out because a part was unknown or negative, among the
  // rows with a known part; `crossing` when one of them could have reached a line.
  struct Skipped {
    size_t rows = 0;
    size_t of = 0;
    bool crossing = false;
  };
  // Says on the last item added how many rows it left out ("其中 20 行数据不完整，
  // 未计入") when they are more than 1 % of the rows or one could hold a
  // crossing, and makes a 正常 item 警告 when one could.
  void note_skipped(const Skipped& skipped);

  // Notes a warning of the current check: its first kWarningsPerCheck are kept.
  void warn(const std::string& message);
  // Starts and ends one check; the end adds one line counting the warnings not kept.
  void begin_check();
  void end_check();
  // Adds an item. When `span` (the stretch of records it rests on) is shorter
  // than the period, the text starts by saying so ("仅依据 … 的记录："), unless
  // not `note_span` (the text says it itself). Returns the item, valid until
  // the next item is added.
  Finding& add(Level level, std::string subject, std::string text, std::optional<SectionId> section,
               Figure figure = {}, Span span = {}, bool note_span = true);
  // A series without one known value: the 无数据 item saying when the file was last
  // written, "本期没有记录，最后一次记录于 …".
  void add_no_data(std::string subject, const std::string& relative,
                   std::optional<SectionId> section);
  // An item that cannot judge because the values are impossible (negative,
  // infinite, a zero whole): 无数据 with the reason.
  void add_bad_values(std::string subject, const std::string& reason,
                      std::optional<SectionId> section);
  // Files the last item added as a row of the resource table, for the thing its
  // graphs name `graph_subject` ("" for the whole host); not `drawn` when its
  // section draws no graph of it.
  void mark_resource(std::string graph_subject, bool drawn = true);
  // Notes what one monitored process used over the period.
  void add_process_use(ProcessUse use) { outcome_.processes.push_back(std::move(use)); }

  // How long the period may end without records before that is a finding: the
  // write-back delay and the gap_minutes limit.
  time_t allowance() const;
  // True when `span` reaches from the period's start (within gap_minutes and one
  // fetched step) to its end (within the allowance and one fetched step).
  bool covers(const Span& span) const;
  // The items so far.
  const std::vector<Finding>& findings() const { return outcome_.findings; }
  // Replaces every item that rests on the period's records or says they hold
  // none (all but those of no section that judge: the restart) by `host_item`:
  // nothing was recorded at all.
  void replace_no_record_items(Finding host_item);

  // Adds the one 警告 for the data when a file read was last updated after the
  // period's end and the clock as it was read (a minute's leeway): the
  // machine's clock may have been set back.
  void add_clock_warning();

  // The longest row of every series fetched so far.
  time_t coarsest_step() const { return coarsest_step_; }

  CheckOutcome take() { return std::move(outcome_); }

 private:
  struct Fetched {
    bool ok = false;
    Series series;
    std::string cause;  // why it could not be read
  };
  struct Unreadable {
    std::string relative;
    std::string cause;
  };
  // Notes that the current check could not read `relative`, for `cause`.
  void unreadable(const std::string& relative, std::string cause);
  CheckInput input_;
  SeriesSource& source_;
  std::unordered_map<std::string, Fetched> fetched_;  // by "relative\0cf"; nodes stay in place
  size_t check_warnings_ = 0;                         // warnings of the current check
  time_t coarsest_step_ = 0;                          // of every series fetched so far
  CheckOutcome outcome_;
  std::optional<Unreadable> unreadable_;  // of the current check
  std::deque<Series> resampled_;          // by align; elements stay in place
  // The first file whose last update lies after the period's end, and that update.
  std::optional<std::pair<std::string, time_t>> ahead_;
};

// Releases one file's series from a run when it goes out of scope, whichever
// way its check leaves the file (a `continue`, an exception).
class ReleaseOnExit {
 public:
  ReleaseOnExit(CheckRun& run, std::string relative) : run_(run), relative_(std::move(relative)) {}
  ~ReleaseOnExit() { run_.release(relative_); }
  ReleaseOnExit(const ReleaseOnExit&) = delete;
  ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

 private:
  CheckRun& run_;
  std::string relative_;
};

// True for a value that is neither unknown (NaN) nor infinite.
inline bool known(double v) { return std::isfinite(v); }

// One data source of one fetched file; empty when it cannot be used.
struct Column {
  const Series* series = nullptr;
  size_t index = 0;
  explicit operator bool() const { return series != nullptr; }
  double at(size_t row) const { return series->at(row, index); }
};

// The data source `source` of `relative` fetched with `cf`; empty (one warning
// noted) when the file cannot be read or has no such data source.
Column column_of(CheckRun& run, const std::string& relative, const char* cf,
                 const std::string& source);

// The stretch of the known values of `c`: from the start of the first row with
// a known value to the end of the last one; empty when none is known.
Span span_of(const Column& c);
// `span` grown to hold row `row` of `series`.
void extend(Span& span, const Series& series, size_t row);

// The mean of the known values of `c`; NaN when none is known.
double mean_of(const Column& c);

// True when `a` and `b` hold the same rows (same start, step and length).
bool same_rows(const Series& a, const Series& b);
// True when no value of the column is known.
bool all_unknown(const Column& c);
// The first and the last known value of the column; NaN when none.
double first_known(const Column& c);
double last_known(const Column& c);

// The level of `value` against a warning and a critical limit (reached counts).
Level level_of(double value, double warning, double critical);

// The largest known value of `column` and its row; row == rows() when none is known.
struct Peak {
  double value = 0;
  size_t row = 0;
};
Peak peak_of(const Series& series, size_t column);

}  // namespace kelmotra
