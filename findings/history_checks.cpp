// The checks over the period's history: monitored processes that stopped, and
// stretches in which collectd recorded nothing.
#include <algorithm>
#include <ctime>
#include <string>
#include <vector>

#include "base/paths.h"
#include "findings/check_rules.h"
#include "findings/checks.h"
#include "findings/collection_witness.h"
#include "findings/figure_text.h"
#include "findings/other_host_folders.h"
#include "findings/value_bounds.h"

namespace kelmotra {
namespace {

// A run of rows [first, last] of one kind.
struct Stretch {
  // Both ends are inclusive, so a single row has first equal to last and a length of 1.
  size_t first = 0;
  size_t last = 0;
  size_t length() const { return last - first + 1; }
};

}  // namespace

namespace {

// The stretches without records inside `stretches` of rows, as the items name
// them: "2027-01-03 15:58 至 16:11 无记录", the first five and "等".
std::string gaps_text(const Series& s, const std::vector<Stretch>& gaps) {
  std::string text;
  for (size_t i = 0; i < gaps.size() && i < 5; ++i) {
    text += (i == 0 ? "" : "，") +
            span_text(s.time_of(gaps[i].first) - s.step, s.time_of(gaps[i].last));
  }
  return text + (gaps.size() > 5 ? " 等" : "") + " 无记录";
}

// What one monitored process's ps_count rows say: the stretches with no
// instance, those without records between its first and last record, and how
// far its records reach.
struct ProcessRows {
  std::vector<Stretch> down;
  std::vector<Stretch> gaps;
  size_t known_rows = 0;
  size_t zero_rows = 0;
  double fewest = 0;
};

ProcessRows read_process_rows(const Column& count) {
  const Series& s = *count.series;
  ProcessRows rows;
  bool open = false;
  size_t last_known = s.rows();
  for (size_t row = 0; row < s.rows(); ++row) {
    const double v = count.at(row);
    if (!known(v)) {
      open = false;
      if (last_known == s.rows()) continue;  // before the first record
      if (!rows.gaps.empty() && rows.gaps.back().last + 1 == row) {
        rows.gaps.back().last = row;
      } else {
        rows.gaps.push_back({row, row});
      }
      continue;
    }
    last_known = row;
    rows.fewest = rows.known_rows == 0 ? v : std::min(rows.fewest, v);
    ++rows.known_rows;
    if (v > 0) {
      open = false;
      continue;
    }
    ++rows.zero_rows;
    if (open) {
      rows.down.back().last = row;
    } else {
      rows.down.push_back({row, row});
      open = true;
    }
  }
  // Only the stretches between records are gaps; those after the last are its end.
  std::erase_if(rows.gaps, [&](const Stretch& g) { return g.first > last_known; });
  return rows;
}

// True when the records of `span` cover the whole period: from its start and
// to its end, within one fetched row at each (the row still filling).
bool covers_period(const CheckRun& run, const Span& span, time_t step) {
  return span.from <= run.input().start + step && span.to >= run.input().end - step;
}

// What one process's rows say, once read: its subject, its rows, the stretch
// its records cover, and how its records end.
struct ProcessReading {
  std::string subject;
  const Series* series = nullptr;
  ProcessRows rows;
  Span span;
  bool whole_period = false;  // records cover the period without a gap
  std::string gaps;           // "；… 无记录", or ""
  bool collectd = false;      // the process is collectd itself
  bool stopped_now = false;   // collectd is known not to run now
  bool ends_early = false;    // collectd's records end before the period does
  std::string ending;         // "；最后一次记录于 …", said when they end early
};

// The item of a process that ran through its records (no outage of two rows).
void word_running(CheckRun& run, const ProcessReading& p) {
  const Series& s = *p.series;
  const ProcessRows& rows = p.rows;
  const std::string stretch = p.whole_period      ? std::string(kRunningThroughout)
                              : rows.gaps.empty() ? "至 " + time_text(p.span.to) + " 一直在运行"
                                                  : "有记录时一直在运行";
  std::string text = stretch + "，最少 " + count_text(rows.fewest) + " 个实例" + p.gaps;
  Level level = Level::Normal;
  if (p.ends_early) {
    level = p.stopped_now ? Level::Critical : Level::Warning;
    text += p.ending;
  } else if (p.collectd && !rows.gaps.empty()) {
    level = Level::Warning;
    text += "，collectd 在这期间可能未运行";
  }
  Finding& item =
      run.add(level, p.subject, text, SectionId::Processes, {rows.fewest, NAN, NAN, "", 0}, p.span);
  if (level != Level::Normal) return;
  item.kind = ItemKind::ProcessRunning;
  item.shared = p.whole_period       ? std::string(kRunningThroughout)
                : !rows.gaps.empty() ? "在有记录时一直在运行，" + gaps_text(s, rows.gaps)
                                     : "在有记录的 " +
                                           span_text(std::max(p.span.from, run.input().start),
                                                     std::min(p.span.to, run.input().end)) +
                                           " 一直在运行";
}

// The item of a process with outages: how many, from when to when, how long.
void word_outages(CheckRun& run, const ProcessReading& p) {
  const Series& s = *p.series;
  const std::vector<Stretch>& down = p.rows.down;
  size_t down_rows = 0;
  for (const Stretch& d : down) down_rows += d.length();
  const time_t first = s.time_of(down.front().first) - s.step;
  const time_t last = s.time_of(down.back().last);
  const long long seconds = static_cast<long long>(down_rows) * s.step;
  run.add(p.ends_early && p.stopped_now ? Level::Critical : Level::Warning, p.subject,
          "未运行 " + std::to_string(down.size()) + " 次，首次自 " + time_text(first) +
              "，最后一次至 " + time_text(last) + "，共约 " + duration_text(seconds) + p.gaps +
              (p.ends_early ? p.ending : ""),
          SectionId::Processes, {static_cast<double>(seconds), NAN, NAN, "s", first, "未运行共约"},
          p.span);
}

// How the records of `p` (rows and span read) end, and what the items say of it.
void read_ending(const CheckRun& run, const std::string& name, ProcessReading& p) {
  const Series& s = *p.series;
  // Rows without records are no running time: the whole period only when
  // records cover it without a gap.
  p.whole_period = covers_period(run, p.span, s.step) && p.rows.gaps.empty();
  p.gaps = p.rows.gaps.empty() ? "" : "；" + gaps_text(s, p.rows.gaps);
  // collectd's own records end where collectd stopped recording: its item is
  // never 正常 past them when collectd is known to be stopped, or when they end
  // longer ago than collectd may hold values back.
  p.collectd = name == "collectd";
  const time_t trailing = run.input().end - p.span.to;
  p.stopped_now = run.input().collectd_now.state == CollectdState::NotRunning;
  p.ends_early = p.collectd && records_end_early(trailing, s.step, p.stopped_now, run.allowance());
  p.ending = "；最后一次记录于 " + time_text(p.span.to) + "，此后 " + duration_text(trailing) +
             "没有记录，" + (p.stopped_now ? "collectd 当前未运行" : "collectd 可能已停止运行");
}

// The item of one monitored process folder: its ps_count rows read, then worded.
void judge_process(CheckRun& run, const std::string& folder) {
  const std::string file = folder + "/ps_count.rrd";
  if (!run.has_file(file)) return;
  // measure_processes reads it again rather than every process's rows stay between.
  const ReleaseOnExit release(run, file);
  const std::string name = folder.substr(10);
  ProcessReading p;
  p.subject = "进程 " + shown_name(name);
  const Column count = column_of(run, file, "MIN", "processes");
  if (!count) {
    run.add_unreadable(p.subject, SectionId::Processes);
    return;
  }
  if (const auto bad = value_outside(count, 0, kCountBound)) {
    add_impossible(run, p.subject, file, *bad, SectionId::Processes);
    return;
  }
  p.series = count.series;
  p.rows = read_process_rows(count);
  if (p.rows.known_rows == 0) {
    run.add_no_data(p.subject, file, SectionId::Processes);
    return;
  }
  p.span = span_of(count);
  // The row after the last complete one may still be filling: the file's own
  // last update says how far the records reach.
  const time_t updated = last_update(run.path(file));
  if (updated > p.span.to && updated - p.span.to <= p.series->step) p.span.to = updated;
  p.span.to = std::min(p.span.to, run.input().end);
  read_ending(run, name, p);
  if (p.rows.zero_rows == p.rows.known_rows) {
    run.add(Level::Critical, p.subject,
            (p.whole_period ? "整个期间未运行" : "有记录期间一直未运行") + p.gaps,
            SectionId::Processes, {0, NAN, NAN, "", 0}, p.span);
    return;
  }
  // A restart shows as one sample without an instance; two in a row are an outage.
  std::erase_if(p.rows.down, [](const Stretch& d) { return d.length() < 2; });
  if (p.rows.down.empty()) {
    word_running(run, p);
  } else {
    word_outages(run, p);
  }
}

}  // namespace

void check_processes(CheckRun& run) {
  for (const std::string& folder : run.folders("processes-")) judge_process(run, folder);
}

namespace {

// What a flush before drawing could not do, as the trailing gap's item adds it.
std::string flush_problem(const CheckRun& run) {
  const FlushReport& flush = run.input().flush;
  std::string text;
  if (flush.collectd.answer == SocketAnswer::Missing) {
    text += "；collectd 的套接字 " + shown_name(flush.collectd.socket) + " 不存在";
  } else if (flush.collectd.answer == SocketAnswer::Refused) {
    text += "；collectd 的套接字 " + shown_name(flush.collectd.socket) + " 拒绝连接";
  }
  if (run.input().write_back.rrdcached_assumed) {
    text += "（collectd 经 rrdcached 写入而未能刷新，已按 rrdcached 默认的 300 秒写入延迟计算）";
  }
  return text;
}

// What collectd's pid file and /proc showed, for "collectd 当前未运行（…）".
std::string not_running_evidence(const CollectdRunning& now) {
  const std::string file = shown_name(now.pid_file);
  std::string said;
  switch (now.pid_file_state) {
    case PidFileState::Missing:
      said = file + " 不存在";
      break;
    case PidFileState::Gone:
      said = file + " 所记的进程 " + std::to_string(now.named_pid) + " 已不存在";
      break;
    case PidFileState::Other:
      said = file + " 所记的进程 " + std::to_string(now.named_pid) + " 不是 collectd";
      break;
    case PidFileState::NoPid:
    case PidFileState::Unreadable:
    case PidFileState::Collectd:
      said = file + " 中读不出进程号";
      break;
  }
  return "（" + said + "，也没有名为 collectd 的进程）";
}

// True when collectd was looked for and is not running.
bool collectd_stopped(const CheckRun& run) {
  return run.input().collectd_now.state == CollectdState::NotRunning;
}

// Why the records stopped, as far as the run can tell: collectd seen stopped;
// rrdcached's socket missing or refusing while collectd answered or runs;
// else collectd, whose socket the flush names in flush_problem.
std::string stop_cause(const CheckRun& run) {
  const FlushReport& flush = run.input().flush;
  if (collectd_stopped(run))
    return "collectd 当前未运行" + not_running_evidence(run.input().collectd_now);
  const bool collectd_alive = flush.collectd.answer == SocketAnswer::Answered ||
                              run.input().collectd_now.state == CollectdState::Running;
  const bool rrdcached_gone = flush.rrdcached.answer == SocketAnswer::Missing ||
                              flush.rrdcached.answer == SocketAnswer::Refused;
  if (collectd_alive && rrdcached_gone) {
    return "rrdcached 可能已停止运行（" + shown_name(flush.rrdcached.socket) + "）";
  }
  if (run.input().collectd_now.state == CollectdState::Running) {
    return "collectd 当前在运行，但没有写入新的记录";
  }
  return "collectd 可能已停止运行";
}

// A flush that could not be made and what follows from it: the last records
// may still wait in a cache.
std::string flush_note(const CheckRun& run) {
  const FlushReport& flush = run.input().flush;
  if (flush.complete) return "";
  const SocketAnswer collectd = flush.collectd.answer;
  const char* daemon = nullptr;
  if (collectd == SocketAnswer::NoSocket || flush.collectd.failed()) {
    daemon = "collectd";
  } else if (flush.rrdcached.failed()) {
    daemon = "rrdcached";
  }
  if (daemon == nullptr) return "";
  return std::string("未能刷新 ") + daemon + " 的缓存：最后约 " + duration_text(run.allowance()) +
         " 的记录可能尚未写入文件";
}

// Adds to `parts` what the end of the records says: a trailing stretch without
// records past the allowance and its cause, else a collectd seen stopped; then
// a flush that could not be made. True when that is 严重.
bool say_end_of_records(const CheckRun& run, time_t last_time, std::vector<std::string>& parts) {
  const time_t trailing = run.input().end - last_time;
  bool critical = true;
  if (trailing >= run.allowance()) {
    parts.push_back("本期最后 " + duration_text(trailing) + " 没有记录（最后一次记录于 " +
                    time_text(last_time) + "），" + stop_cause(run) + flush_problem(run));
  } else if (collectd_stopped(run)) {
    // Stopped within the allowance: the files cannot show it yet, the process list does.
    parts.push_back("collectd 当前未运行" + not_running_evidence(run.input().collectd_now));
  } else {
    critical = false;
  }
  if (run.input().collectd_now.state == CollectdState::Unknown) {
    parts.emplace_back("无法判断 collectd 当前是否在运行：进程列表无法完整读出");
  }
  if (const std::string note = flush_note(run); !note.empty()) parts.push_back(note);
  return critical;
}

// `when` as the period's text reads it: "19:38" on the day the period ends,
// "2026-12-16 19:38" before.
std::string clock_text(const CheckRun& run, time_t when) {
  const std::string full = time_text(when);
  return full.substr(0, 10) == time_text(run.input().end).substr(0, 10) ? full.substr(11) : full;
}

// Other folders of the data root written within the period, said beside too
// little coverage: the host's collectd may write under another name now.
std::string other_folders_note(const CheckRun& run) {
  const CheckInput& in = run.input();
  if (in.data_root.empty()) return "";
  const std::vector<RecentFolder> recent =
      recent_other_folders(in.data_root, name_of(in.data_folder), in.start);
  if (recent.empty()) return "";
  std::string text = "数据根目录中另有 ";
  for (size_t i = 0; i < recent.size(); ++i) {
    text += (i == 0 ? "" : "；") + shown_name(recent[i].name) + "，最后记录于 " +
            clock_text(run, recent[i].last);
  }
  return text + "：collectd 的 Hostname 可能改过";
}

// Adds to `parts` the other folders written within the period, if any.
void say_other_folders(const CheckRun& run, std::vector<std::string>& parts) {
  if (std::string note = other_folders_note(run); !note.empty()) parts.push_back(std::move(note));
}

// "本期 24 小时" for the period's length.
std::string period_text(const CheckRun& run) {
  const time_t period = run.input().end - run.input().start;
  // Whole hours are written as hours, so 86400 seconds gives 24; a period such as 5400 seconds
  // goes to duration_text.
  if (period % 3600 == 0) return "本期 " + std::to_string(period / 3600) + " 小时";
  return "本期 " + duration_text(period);
}

// The one item of a period without any record, by the witness file: when it
// was last written and what the flush found.
Finding nothing_recorded_item(const CheckRun& run, const char* witness) {
  const time_t end = run.input().end;
  const time_t last = last_update(run.path(witness));
  Finding item{Level::Critical,
               "数据采集",
               "本期没有任何记录" +
                   (last > 0 ? "（最后一次记录于 " + time_text(last) + "，" +
                                   duration_text(end - last) + "前）"
                             : std::string()) +
                   "，" + stop_cause(run) +
                   (run.input().flush.complete ? "；已刷新 collectd 的缓存，仍没有本期的记录"
                                               : flush_problem(run)),
               "",
               Figure{static_cast<double>(end - last), NAN, NAN, "s", last > 0 ? last : 0},
               Span{}};
  item.kind = ItemKind::NothingRecorded;
  item.cause = stop_cause(run);
  return item;
}

// What the completeness item says of the period's start: the missing stretch
// when too little was recorded (`thin`), else a late first record; when too
// little was recorded and neither end explains it, that the items rest on the
// records there are; "" for none of these.
std::string start_part(const CheckRun& run, bool thin, time_t first_time, time_t last_time) {
  const time_t shortest = static_cast<time_t>(run.limits().gap_minutes) * 60;
  const time_t leading = first_time - run.input().start;
  if (thin && leading >= shortest) {
    return "本期前 " + duration_text(leading) + " 没有记录：collectd 自 " +
           clock_text(run, first_time) + " 起才有记录，以下各项只反映这段时间";
  }
  if (leading >= shortest) return "最早记录于 " + time_text(first_time);
  if (thin && run.input().end - last_time < run.allowance()) {
    return "有记录的时间不到本期的 " + std::to_string(run.limits().coverage_warning_percent) +
           "%，以下各项只反映有记录的时间";
  }
  return "";
}

// The subject of the item on how completely collectd recorded.
constexpr const char* kCollectionSubject = "数据采集";

// The rows of a witness with records: the first, the last, how many, and the
// stretches without records between them.
struct RecordedRows {
  size_t first = 0;
  size_t last = 0;
  size_t recorded = 0;
  std::vector<Stretch> unknown;
};

RecordedRows read_recorded_rows(const Series& s) {
  const Column c{&s, 0};
  RecordedRows r;
  r.first = s.rows();
  for (size_t row = 0; row < s.rows(); ++row) {
    if (!known(c.at(row))) {
      if (r.first == s.rows()) continue;
      if (!r.unknown.empty() && r.unknown.back().last + 1 == row) {
        r.unknown.back().last = row;
      } else {
        r.unknown.push_back({row, row});
      }
      continue;
    }
    if (r.first == s.rows()) r.first = row;
    r.last = row;
    ++r.recorded;
  }
  const size_t last = r.last;
  std::erase_if(r.unknown, [&](const Stretch& u) { return u.first > last; });
  return r;
}

// "有 N 段时间没有记录：…，共约 …": the stretches without records, the first five named.
std::string missing_part(const Series& s, const std::vector<Stretch>& unknown) {
  long long total = 0;
  std::string listed;
  for (size_t i = 0; i < unknown.size(); ++i) {
    const Stretch& u = unknown[i];
    total += static_cast<long long>(u.length()) * s.step;
    if (i < 5) {
      listed += (i == 0 ? "" : "，") + span_text(s.time_of(u.first) - s.step, s.time_of(u.last));
    }
  }
  if (unknown.size() > 5) listed += " 等";
  return "有 " + std::to_string(unknown.size()) + " 段时间没有记录：" + listed + "，共约 " +
         duration_text(total) + "，主机或 collectd 可能曾停止运行";
}

// The 数据采集 item from witness `file`'s rows `s`, of which some are known.
void judge_coverage(CheckRun& run, const char* file, const Series& s) {
  const time_t start = run.input().start;
  const time_t end = run.input().end;
  const time_t period = end - start;
  RecordedRows r = read_recorded_rows(s);
  const time_t first_time = std::max(start, s.time_of(r.first) - s.step);
  time_t last_time = s.time_of(r.last);
  // The row after the last complete one may still be filling: the file's own
  // last update says how far the records reach.
  const time_t updated = last_update(run.path(file));
  if (updated > last_time && updated - last_time <= s.step) last_time = updated;
  last_time = std::min(last_time, end);
  const double share = coverage(r.recorded, s.step, period);
  std::vector<std::string> parts;
  parts.push_back(period_text(run) + "中有记录的时间约 " +
                  duration_text(static_cast<long long>(share * static_cast<double>(period))) +
                  "（" + percent_text(share) + "）");
  Level level = Level::Normal;
  const time_t shortest = static_cast<time_t>(run.limits().gap_minutes) * 60;
  // Too little of the period recorded: at least 警告, saying which stretch is missing.
  const bool thin = share * 100 < run.limits().coverage_warning_percent;
  if (thin) level = Level::Warning;
  if (std::string part = start_part(run, thin, first_time, last_time); !part.empty()) {
    parts.push_back(std::move(part));
  }
  if (thin) say_other_folders(run, parts);
  std::erase_if(r.unknown, [&](const Stretch& u) {
    return static_cast<time_t>(u.length()) * s.step < shortest;
  });
  if (!r.unknown.empty()) {
    level = Level::Warning;
    parts.push_back(missing_part(s, r.unknown));
  }
  if (say_end_of_records(run, last_time, parts)) level = Level::Critical;
  if (level == Level::Normal) {
    parts.push_back("没有超过 " + std::to_string(run.limits().gap_minutes) + " 分钟的中断（按 " +
                    shown_name(file) + "）");
  }
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : "；") + part;
  // The text says over which stretch the records reach: no note in front.
  Finding& item =
      run.add(level, kCollectionSubject, text, std::nullopt, Figure{share * 100, NAN, NAN, "%", 0},
              Span{first_time, last_time}, false);
  item.kind = ItemKind::Coverage;
}

}  // namespace

void check_completeness(CheckRun& run) {
  for (const Witness& witness : kWitnesses) {
    if (!run.has_file(witness.file)) continue;
    const Series* s = run.series(witness.file, witness.cf);
    if (s == nullptr || s->names.empty()) {
      run.add_unreadable(kCollectionSubject, std::nullopt);
    } else if (all_unknown(Column{s, 0})) {
      // Nothing recorded at all: one item for the host instead of one per check.
      run.replace_no_record_items(nothing_recorded_item(run, witness.file));
    } else {
      judge_coverage(run, witness.file, *s);
    }
    return;
  }
}

}  // namespace kelmotra
