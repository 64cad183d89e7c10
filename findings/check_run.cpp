/*
 * Carries the state that one run of checks shares: a cache of fetched series, the items and
 * warnings found so far, and the last read failure of the current check. A check typically fetches
 * columns through column_of, brings them onto common rows with align, reduces them with the
 * helpers at the end, and adds an item. begin_check and end_check must enclose each check, since
 * they reset the warning count and the pending failure. note_skipped and mark_resource change the
 * item added last, so they have to follow its add directly. Failures to read become warnings and
 * pending failures instead of ending the run.
 */
#include "findings/check_run.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <iterator>

#include "base/failure.h"
#include "base/folder_entries.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "findings/figure_text.h"
#include "graphs/graph_sections.h"

namespace kelmotra {

std::string CheckRun::path(const std::string& relative) const {
  return input_.data_folder + "/" + relative;
}

bool CheckRun::has_file(const std::string& relative) const {
  struct stat st {};
  return ::stat(path(relative).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

namespace {

// The names in the folder `shown` that start with `prefix`, end with `suffix`
// and are of file type `type` (S_IFDIR, S_IFREG), sorted; none when the folder
// cannot be read.
std::vector<std::string> names_in(const std::string& shown, const std::string& prefix,
                                  const std::string& suffix, mode_t type) {
  // Listing needs the open descriptor, which fstatat below also uses, so names are resolved
  // against the very folder that was listed. UniqueFd owns it on every way out.
  std::vector<std::string> found;
  const UniqueFd folder(::open(shown.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return found;
  try {
    for (const std::string& name : folder_entries(folder.get(), shown)) {
      // The size test comes first because the subtraction in the suffix comparison would wrap
      // around for a name shorter than the suffix.
      if (name.rfind(prefix, 0) != 0 || name.size() < suffix.size() ||
          name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) {
        continue;
      }
      struct stat st {};
      // Flag 0 follows links, so a link to a folder counts as a folder and a link to a regular
      // file as a file. An entry that cannot be examined is left out without a word.
      if (::fstatat(folder.get(), name.c_str(), &st, 0) == 0 && (st.st_mode & S_IFMT) == type) {
        found.push_back(name);
      }
    }
  } catch (const Failure&) {
    // A listing that breaks off yields nothing at all, not the names gathered up to then.
    return {};
  }
  std::sort(found.begin(), found.end());
  return found;
}

}  // namespace

std::vector<std::string> CheckRun::folders(const std::string& prefix) const {
  return names_in(input_.data_folder, prefix, "", S_IFDIR);
}

std::vector<std::string> CheckRun::files(const std::string& folder,
                                         const std::string& prefix) const {
  return names_in(path(folder), prefix, ".rrd", S_IFREG);
}

namespace {

// The reason of a read's failure `message` about `path`: the text after
// "cannot read {path} ({cf}): " or "cannot read {path}: " when it starts so,
// else all of it.
std::string cause_of(const std::string& message, const std::string& path, const char* cf) {
  // The item's text names the file itself, so the head with the path is cut off here to keep it
  // from appearing twice.
  for (const std::string& head : {"cannot read " + printable(path) + " (" + cf + "): ",
                                  "cannot read " + printable(path) + ": "}) {
    if (message.rfind(head, 0) == 0) return message.substr(head.size());
  }
  return message;
}

}  // namespace

const Series* CheckRun::series(const std::string& relative, const char* cf) {
  // The NUL separates the file from the function; release() relies on this layout to find every
  // entry of one file.
  std::string key = relative;
  key.push_back('\0');
  key += cf;
  if (const auto found = fetched_.find(key); found != fetched_.end()) {
    // A cached failure is noted again, because the check asking now may be another one than the
    // check that met it first. The warning is not repeated.
    if (!found->second.ok) unreadable(relative, found->second.cause);
    return found->second.ok ? &found->second.series : nullptr;
  }
  Fetched f;
  try {
    f.series = source_.fetch({path(relative), cf, input_.start, input_.end});
    f.ok = true;
    // This only ever grows: releasing the series does not lower it, so covers() keeps the leeway
    // of the coarsest file read.
    coarsest_step_ = std::max(coarsest_step_, f.series.step);
    // collectd goes on writing while the run reads: only an update beyond the
    // clock as it reads now (and a minute more) lies in the future.
    if (!ahead_ && f.series.last_update > std::max(input_.end, std::time(nullptr)) + 60) {
      ahead_ = {relative, f.series.last_update};
    }
  } catch (const Failure& e) {
    warn(std::string("finding left out: ") + e.what());
    f.cause = cause_of(e.what(), path(relative), cf);
    unreadable(relative, f.cause);
  }
  // Failures are stored as well, which spares a second attempt at the same file. An exception
  // other than Failure leaves before this point and caches nothing. The returned pointer survives
  // later insertions, but not release() of this file.
  Fetched& kept = fetched_.emplace(std::move(key), std::move(f)).first->second;
  return kept.ok ? &kept.series : nullptr;
}

void CheckRun::release(const std::string& relative) noexcept {
  // Keys are "relative\0cf". Besides one process's files the run holds only
  // the host's own, as many whatever the number of processes: a walk over
  // them needs no key built (nothing here allocates, so nothing throws).
  for (auto it = fetched_.begin(); it != fetched_.end();) {
    const std::string& key = it->first;
    // The NUL must stand right after the name, so releasing "a/b" does not touch "a/bc". The size
    // test keeps the index within the key.
    const bool of_file = key.size() > relative.size() && key[relative.size()] == '\0' &&
                         key.compare(0, relative.size(), relative) == 0;
    it = of_file ? fetched_.erase(it) : std::next(it);
  }
}

void CheckRun::unreadable(const std::string& relative, std::string cause) {
  // A later failure overwrites an earlier one, so a check with several unreadable files reports
  // the last.
  unreadable_ = Unreadable{relative, std::move(cause)};
}

std::optional<std::string> CheckRun::take_unreadable() {
  if (!unreadable_) return std::nullopt;
  std::string text =
      "无法读取 " + shown_name(unreadable_->relative) + "：" + shown_name(unreadable_->cause);
  // Forgetting the failure here makes one failure give at most one item.
  unreadable_.reset();
  return text;
}

void CheckRun::add_unreadable(std::string subject, std::optional<SectionId> section) {
  if (std::optional<std::string> text = take_unreadable()) {
    add(Level::NoData, std::move(subject), std::move(*text), section);
  }
}

void CheckRun::add_clock_warning() {
  if (!ahead_) return;
  add(Level::Warning, "本机时钟",
      "数据时间晚于本机时钟（" + shown_name(ahead_->first) + " 最后更新于 " +
          time_text(ahead_->second) + "），本机时钟可能被调回",
      std::nullopt);
}

namespace {

// The column `c` over the rows of `step` seconds from `from` to `to` (both
// multiples of `step`): each row the time-weighted mean of the known values
// within it, known when they cover at least half of it.
Series resampled(const Column& c, time_t step, time_t from, time_t to) {
  const Series& s = *c.series;
  Series out;
  out.start = from;
  out.step = step;
  out.names = {s.names[c.index]};
  out.last_update = s.last_update;
  for (time_t end = from + step; end <= to; end += step) {
    const time_t begin = end - step;
    double sum = 0, covered = 0;
    // The source rows (t - s.step, t] that meet (begin, end].
    const time_t first = std::max<time_t>(0, (begin - s.start) / s.step);
    for (auto row = static_cast<size_t>(first); row < s.rows(); ++row) {
      const time_t row_end = s.time_of(row);
      const time_t row_begin = row_end - s.step;
      if (row_begin >= end) break;
      const time_t overlap = std::min(end, row_end) - std::max(begin, row_begin);
      // An unknown value adds neither to the sum nor to the covered time, so it lowers the
      // coverage without pulling the mean towards zero.
      if (overlap <= 0 || !known(c.at(row))) continue;
      sum += c.at(row) * static_cast<double>(overlap);
      covered += static_cast<double>(overlap);
    }
    // With a 60 s row over 10 s sources, three known values cover 30 s and give their mean; two
    // cover 20 s and give NaN. As the step is positive, passing the test also means `covered` is
    // not zero.
    out.values.push_back(covered * 2 >= static_cast<double>(step) ? sum / covered : NAN);
  }
  return out;
}

}  // namespace

// Finds the coarsest step and the common stretch in one pass, then replaces every part by a
// resampled copy. Parts that already agree are left pointing at the fetched series. All parts must
// hold a series, since each is dereferenced.
std::string CheckRun::align(std::vector<Column>& parts) {
  if (parts.size() < 2) return "";
  const bool same = std::all_of(parts.begin(), parts.end(), [&](const Column& c) {
    return same_rows(*parts.front().series, *c.series);
  });
  if (same) return "";
  // The rows of the coarsest part, over the stretch every part holds.
  time_t step = 0, origin = 0, from = 0, to = 0;
  for (size_t i = 0; i < parts.size(); ++i) {
    const Series& s = *parts[i].series;
    const time_t end = s.start + static_cast<time_t>(s.rows()) * s.step;
    if (s.step > step) {
      step = s.step;
      origin = s.start;
    }
    from = i == 0 ? s.start : std::max(from, s.start);
    to = i == 0 ? end : std::min(to, end);
  }
  // from >= origin: it is the latest start.
  if (to <= from) return "各文件的记录没有共同的时段";
  // Rounds the start up and the end down on the grid of the coarsest part, so no row reaches
  // outside the common stretch. With origin 0, step 60 and a stretch from 130 to 1000, the rows
  // run from 180 to 960.
  from = origin + (from - origin + step - 1) / step * step;
  to = origin + (to - origin) / step * step;
  // Rounding can use up a short stretch: 130 to 170 on a 60 s grid becomes 180 to 120, which holds
  // no whole row.
  if (to <= from) return "各文件的记录没有共同的时段";
  for (Column& c : parts) {
    resampled_.push_back(resampled(c, step, from, to));
    // The copy has a single column, hence index 0. It belongs to the run's deque, so releasing the
    // source file does not invalidate it.
    c = Column{&resampled_.back(), 0};
  }
  return "";
}

void CheckRun::note_skipped(const Skipped& skipped) {
  if (outcome_.findings.empty() || skipped.rows == 0) return;
  // Ten rows of 1000 are exactly 1 % and stay unmentioned, eleven are mentioned; a possible
  // crossing is mentioned at any share.
  if (skipped.rows * 100 <= skipped.of && !skipped.crossing) return;
  Finding& item = outcome_.findings.back();
  item.text += "；其中 " + std::to_string(skipped.rows) + " 行数据不完整，未计入";
  if (skipped.crossing) {
    item.text += "，其中可能有达到警告线的值";
    // Only a normal item is raised; a critical one keeps its level.
    if (item.level == Level::Normal) item.level = Level::Warning;
  }
}

void CheckRun::warn(const std::string& message) {
  // The count goes on past the limit, so end_check can tell how many were dropped: seven warnings
  // keep five and add "and 2 more".
  if (check_warnings_++ < kWarningsPerCheck) outcome_.warnings.push_back(message);
}

void CheckRun::begin_check() {
  check_warnings_ = 0;
  // Without this, a failure left untaken by the previous check would be reported under the next
  // one.
  unreadable_.reset();
}

void CheckRun::end_check() {
  if (check_warnings_ > kWarningsPerCheck) {
    outcome_.warnings.push_back("and " + std::to_string(check_warnings_ - kWarningsPerCheck) +
                                " more warnings of the same check not shown");
  }
  check_warnings_ = 0;
}

size_t CheckRun::column(const Series& series, const std::string& relative,
                        const std::string& source) {
  const size_t found = series.column(source);
  // names.size() stands for "not found", and callers compare against it before using the index.
  if (found == series.names.size()) {
    warn("finding left out: " + printable(path(relative)) + " has no data source \"" + source +
         "\"");
    unreadable(relative, "没有数据源 \"" + source + "\"");
  }
  return found;
}

Finding& CheckRun::add(Level level, std::string subject, std::string text,
                       std::optional<SectionId> section, Figure figure, Span span, bool note_span) {
  // `partial` stays empty when the span is unknown or covers the period; otherwise it is the span
  // cut to the period. covers() depends on the coarsest step so far, so the series an item rests
  // on should be fetched before it is added.
  const Span partial = !span.empty() && !covers(span)
                           ? Span{std::max(span.from, input_.start), std::min(span.to, input_.end)}
                           : Span{};
  if (note_span && !partial.empty()) {
    text = "仅依据 " + span_text(partial.from, partial.to) + " 的记录：" + text;
  }
  outcome_.findings.push_back({.level = level,
                               .subject = std::move(subject),
                               .text = std::move(text),
                               .section = section ? graph_section(*section).heading : "",
                               .figure = std::move(figure),
                               .span = span,
                               .partial = partial});
  return outcome_.findings.back();
}

void CheckRun::add_no_data(std::string subject, const std::string& relative,
                           std::optional<SectionId> section) {
  const time_t last = last_update(path(relative));
  add(Level::NoData, std::move(subject),
      last > 0 ? "本期没有记录，最后一次记录于 " + time_text(last) : "本期没有记录", section);
}

void CheckRun::add_bad_values(std::string subject, const std::string& reason,
                              std::optional<SectionId> section) {
  add(Level::NoData, std::move(subject), "记录的数值无法判断：" + reason, section);
}

void CheckRun::mark_resource(std::string graph_subject, bool drawn) {
  if (outcome_.findings.empty()) return;
  outcome_.findings.back().resource = std::move(graph_subject);
  outcome_.findings.back().drawn = drawn;
}

time_t CheckRun::allowance() const {
  return static_cast<time_t>(input_.write_back.seconds) +
         static_cast<time_t>(input_.thresholds.gap_minutes) * 60;
}

bool CheckRun::covers(const Span& span) const {
  // With a gap limit of 10 minutes, a write-back delay of 20 s and a coarsest step of 60 s, a span
  // may start up to 660 s after the period's start and end up to 680 s before its end.
  const time_t gap = static_cast<time_t>(input_.thresholds.gap_minutes) * 60;
  return span.from <= input_.start + gap + coarsest_step_ &&
         span.to >= input_.end - allowance() - coarsest_step_;
}

void CheckRun::replace_no_record_items(Finding host_item) {
  std::vector<Finding> kept;
  for (Finding& f : outcome_.findings) {
    // The kept items are moved out of the old list, which is then replaced as a whole. Warnings
    // and process figures stay as they are.
    if (f.section.empty() && f.level != Level::NoData) kept.push_back(std::move(f));
  }
  kept.push_back(std::move(host_item));
  outcome_.findings = std::move(kept);
  outcome_.nothing_recorded = true;
}

Column column_of(CheckRun& run, const std::string& relative, const char* cf,
                 const std::string& source) {
  const Series* series = run.series(relative, cf);
  if (series == nullptr) return {};
  const size_t index = run.column(*series, relative, source);
  if (index == series->names.size()) return {};
  return {series, index};
}

void extend(Span& span, const Series& series, size_t row) {
  // A row is stamped with its end, so it covers the step before that time.
  const time_t to = series.time_of(row);
  const time_t from = to - series.step;
  if (span.empty()) {
    span = {from, to};
    return;
  }
  span.from = std::min(span.from, from);
  span.to = std::max(span.to, to);
}

// Scans from each end only up to the first known value, so gaps in between do not shorten the
// span. The column must not be empty, which holds for the other helpers below as well.
Span span_of(const Column& c) {
  Span span;
  for (size_t row = 0; row < c.series->rows(); ++row) {
    if (known(c.at(row))) {
      extend(span, *c.series, row);
      break;
    }
  }
  // The test compares before it decrements, so the unsigned index visits row 0 and then stops; a
  // series without rows is never read.
  for (size_t row = c.series->rows(); row-- > 0;) {
    if (known(c.at(row))) {
      extend(span, *c.series, row);
      break;
    }
  }
  return span;
}

double mean_of(const Column& c) {
  double sum = 0;
  size_t count = 0;
  for (size_t row = 0; row < c.series->rows(); ++row) {
    // Unknown rows count neither in the sum nor in the divisor: 2, NaN, 4 gives 3.
    if (!known(c.at(row))) continue;
    sum += c.at(row);
    ++count;
  }
  return count == 0 ? NAN : sum / static_cast<double>(count);
}

bool same_rows(const Series& a, const Series& b) {
  return a.start == b.start && a.step == b.step && a.rows() == b.rows();
}

bool all_unknown(const Column& c) {
  for (size_t row = 0; row < c.series->rows(); ++row) {
    if (known(c.at(row))) return false;
  }
  return true;
}

double first_known(const Column& c) {
  for (size_t row = 0; row < c.series->rows(); ++row) {
    if (known(c.at(row))) return c.at(row);
  }
  return NAN;
}

double last_known(const Column& c) {
  for (size_t row = c.series->rows(); row-- > 0;) {
    if (known(c.at(row))) return c.at(row);
  }
  return NAN;
}

Level level_of(double value, double warning, double critical) {
  // The critical limit is tested first, since a value that reaches it usually reaches the warning
  // limit too. NaN fails both tests and comes out normal, so callers must sort out unknown values
  // beforehand.
  if (value >= critical) return Level::Critical;
  if (value >= warning) return Level::Warning;
  return Level::Normal;
}

Peak peak_of(const Series& series, size_t column) {
  Peak peak{0, series.rows()};
  for (size_t row = 0; row < series.rows(); ++row) {
    const double v = series.at(row, column);
    if (!known(v)) continue;
    // The first known value is taken whatever its sign, so NaN, -3, -1 gives -1 at row 2, not the
    // initial 0. Of equal peaks the earliest stays.
    if (peak.row == series.rows() || v > peak.value) peak = {v, row};
  }
  return peak;
}

}  // namespace kelmotra
