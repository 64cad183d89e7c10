#include "report/generate_report.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <optional>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/percent_encoding.h"
#include "collectd/collectd_flush.h"
#include "collectd/collectd_running.h"
#include "findings/advice.h"
#include "findings/collection_witness.h"
#include "findings/cover_verdict.h"
#include "findings/figure_text.h"
#include "findings/findings_stage.h"
#include "findings/findings_tables.h"
#include "findings/findings_text.h"
#include "findings/graph_link.h"
#include "findings/record_findings.h"
#include "graphs/graph_sections.h"
#include "report/host_owner_text.h"
#include "report/level_colour.h"
#include "report/markdown_writer.h"
#include "report/report_logo.h"
#include "report/report_outputs.h"
#include "report/report_steps.h"
#include "report/summary_text.h"
#include "rrd/update_wait.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

std::string format_local(std::tm local) {
  char text[64];
  std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
  return text;
}

// Writes one section's heading, then one image line per drawn image, each
// naming its file relative to the work folder so the report opens anywhere, and
// noting beside the text which section and subject the image belongs to.
// Returns what the step did; `after_heading` is where its heading ends.
StepResult write_section(MarkdownWriter& writer, const ReportStep& step, const GraphContext& graphs,
                         const std::string& work_path, size_t& after_heading) {
  const std::string heading = step.graph != nullptr ? step.graph->section.heading : "";
  if (!heading.empty()) writer.write_header(heading, 2);
  after_heading = writer.mark();
  StepResult result = run_step(step, graphs, work_path);
  for (const DrawnImage& image : result.images) {
    writer.write_image(relative_to_folder(image.path, work_path), "",
                       {heading, image.label.subject, image.label.subject_kind, image.label.shows,
                        image.png_digest});
  }
  return result;
}

// The longest wait for the flushed files.
constexpr std::chrono::milliseconds kFlushedFilesWait{1000};

constexpr const char* kFindingsLogger = "generate_report.findings";

// Logs what the checks had to leave out.
void log_left_out(const std::vector<std::string>& warnings) {
  const Logger logger(kFindingsLogger);
  for (const std::string& warning : warnings) logger.warning(warning);
}

// Where a graph section that drew nothing ends its heading.
struct EmptySectionMark {
  std::string heading;
  size_t mark = 0;
};

// Puts "本节无图：{reason}" under the heading of each empty section (`empty`, in
// writing order), the reason its findings item gives. Every mark taken before
// the first of them stays where it was.
void write_empty_reasons(MarkdownWriter& writer, const std::vector<EmptySectionMark>& empty,
                         const std::vector<Finding>& findings) {
  // From the last, so the marks before it stay where they are.
  for (auto at = empty.rbegin(); at != empty.rend(); ++at) {
    const auto reason = std::find_if(findings.begin(), findings.end(), [&](const Finding& f) {
      return f.kind == ItemKind::EmptySection && f.section == at->heading;
    });
    if (reason != findings.end())
      writer.insert_at(at->mark, "本节无图：" + reason->text + "\n\n", {});
  }
}

// The findings' counts per level for the PDF's cover, in their colours.
std::vector<pdf::LevelCount> cover_counts(const std::vector<Finding>& findings) {
  const std::array<size_t, 4> counts = level_counts(findings);
  std::vector<pdf::LevelCount> out;
  for (Level level : {Level::Critical, Level::Warning, Level::NoData, Level::Normal}) {
    out.push_back({level_word(level), static_cast<int>(counts[static_cast<size_t>(level)]),
                   level_colour(level)});
  }
  return out;
}

// Every image line written so far as the findings link to it: its section,
// subject and what it shows as noted beside it, and the link the writer makes.
std::vector<GraphLink> graph_links(const MarkdownWriter& writer) {
  std::vector<GraphLink> links;
  links.reserve(writer.image_notes().size());
  for (const pdf::ImageNote& note : writer.image_notes()) {
    links.push_back({note.section, note.subject, note.shows, writer.figure_link(note.path)});
  }
  return links;
}

// `words` put into `text` at `at`, its level words' places after it moved along.
void insert_text(FindingsText& text, size_t at, const std::string& words) {
  text.markdown.insert(at, words);
  for (LevelMark& m : text.marks) {
    if (m.offset >= at) m.offset += words.size();
  }
}

// Puts the findings section at `mark` and logs what the checks left out, the
// counts, and where the collectd snippet is when a section lacks its plugin.
// For another host's data the section's first sentence names the host and the
// machine holding its data, and this machine's records (`records`, left out of
// the verdict) follow the items.
void write_findings(MarkdownWriter& writer, size_t mark, const FindingsResult& result,
                    const std::string& zone, const HostData& host,
                    const std::vector<Finding>& records, bool records_in_overview) {
  const Logger logger(kFindingsLogger);
  log_left_out(result.warnings);
  const AdviceFacts facts = advice_facts(result.processes, result.nothing_recorded);
  FindingsText text = findings_text(result.ordered, zone,
                                    findings_tables(result.ordered, result.processes,
                                                    result.nothing_recorded, graph_links(writer)),
                                    facts);
  if (const std::string opening = findings_host_sentence(host); !opening.empty()) {
    // At the start of the verdict's paragraph, after the section's heading.
    const size_t heading_end = text.markdown.find("\n\n");
    insert_text(text, heading_end == std::string::npos ? 0 : heading_end + 2, opening);
  }
  const FindingsText machine = machine_records_text(host, records, facts, records_in_overview);
  for (const LevelMark& m : machine.marks) {
    text.marks.push_back({text.markdown.size() + m.offset, m.length, m.level});
  }
  text.markdown += machine.markdown;
  std::vector<pdf::TextColour> colours;
  colours.reserve(text.marks.size());
  for (const LevelMark& m : text.marks)
    colours.push_back({m.offset, m.length, level_colour(m.level)});
  writer.insert_at(mark, text.markdown, colours);
  logger.info(findings_log_line(result.ordered));
  if (result.plugin_missing) {
    logger.info(
        "some sections are empty because collectd does not load their plugin; the package ships "
        "a collectd snippet that loads them all: "
        "/usr/share/doc/kelmotra/examples/collectd-kelmotra.conf (copy it to "
        "/etc/collectd/collectd.conf.d/ and restart collectd)");
  }
}

// The items the processor, disk and interface sections draw, read as the
// generators read them: another host's folder's own, or what this machine has
// (what cannot be read is left empty and logged).
LiveNames section_items(const GraphContext& graphs) {
  if (graphs.owner == DataOwner::OtherHost) {
    return {
        recorded_items(graph_section(SectionId::Cpu), graphs.data_folder),
        recorded_items(graph_section(SectionId::Disk), graphs.data_folder, graphs.disk_names.get()),
        recorded_items(graph_section(SectionId::Interface), graphs.data_folder)};
  }
  return live_names(graphs.device_folder, graphs.disk_names.get());
}

// collectd writes what it was asked to flush after it answers: waits until the
// host folder's witness of collection (the file the data-completeness check
// reads) was updated within one step of now, at most kFlushedFilesWait. This
// bounds the wait; it does not prove that every file is written.
void wait_for_flushed_files(const std::string& data_folder) {
  const std::string witness = collection_witness(data_folder);
  if (witness.empty()) return;
  const auto start = std::chrono::steady_clock::now();
  const bool recent = wait_for_recent_update(join_path(data_folder, witness), kFlushedFilesWait);
  const std::chrono::duration<double> waited = std::chrono::steady_clock::now() - start;
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.3f s", waited.count());
  Logger("generate_report.flush")
      .info("waited " + std::string(seconds) + " for the flushed files: " + witness +
            (recent ? " was updated within one step of now"
                    : " was not updated within one step of now; drawing goes on"));
}

// When the machine started, from the live readings; 0 when they cannot say.
std::time_t boot_time(SystemStatistics& statistics) {
  try {
    return statistics.boot_time();
  } catch (const Failure&) {
    return 0;
  }
}

// What the run is told of the findings: counts, coverage, the verdict's first item.
ReportOutcome outcome_of(const std::vector<Finding>& ordered) {
  ReportOutcome outcome{
      .checked = true, .counts = level_counts(ordered), .first_item = verdict_first_item(ordered)};
  for (const Finding& f : ordered) {
    if (f.kind == ItemKind::Coverage) outcome.coverage_percent = f.figure.value;
    if (f.kind == ItemKind::NothingRecorded) outcome.coverage_percent = 0;
  }
  return outcome;
}

}  // namespace

std::string get_date(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  return format_local(local);
}

std::string get_iso_date(std::time_t when) {
  std::tm local{};
  localtime_r(&when, &local);
  char text[40];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S%z", &local);
  std::string out = text;
  if (out.size() >= 5) out.insert(out.size() - 2, ":");
  return out;
}

std::string start_date_from(const std::tm& now, int hours) {
  // Calendar arithmetic on the wall clock: step the hour back and let timegm,
  // which knows no zone and no daylight saving, carry it into the date.
  std::tm shifted = now;
  shifted.tm_hour -= hours;
  shifted.tm_isdst = 0;
  std::time_t seconds = timegm(&shifted);
  std::tm out{};
  gmtime_r(&seconds, &out);
  return format_local(out);
}

std::string get_start_date(std::time_t now, int hours) {
  std::tm local{};
  localtime_r(&now, &local);
  return start_date_from(local, hours);
}

ReportOutcome generate_report(const ReportContext& run, std::span<const SectionRow> sections) {
  const ReportSettings& settings = run.settings;
  const int hours = run.hours;
  const HostData& host = run.collectd.host;
  // What the graphs read: the host folder, the image folder, the window of the
  // period, who draws, the disk name rule, whose data the folder holds.
  const GraphContext graphs{.data_folder = host.directory,
                            .image_folder = join_path(run.work_path, settings.image_path),
                            .window = {.start = "-" + std::to_string(hours) + "h"},
                            .renderer = run.renderer,
                            .disk_names = settings.disk_names,
                            .owner = host.owner};

  MarkdownWriter writer(settings.findings);  // the findings hold tables
  writer.write_header("系统信息报告");
  // The logo goes into the image folder, so the report shows it wherever the
  // archive is unpacked; without a copy the tag names the configured file.
  const std::optional<std::string> logo_copy =
      copy_logo(join_path(graphs.image_folder, settings.logo_path), graphs.image_folder,
                relative_to_folder(graphs.image_folder, run.work_path));
  const std::string logo =
      logo_copy ? *logo_copy : join_path(settings.image_path, settings.logo_path);
  writer.write_logo(logo_copy ? percent_encode_path(logo) : logo, "logo", logo_copy.has_value());
  writer.write_banner(settings.company_info);
  writer.write_line();
  writer.write_header("报告摘要", 2);
  // With findings, the period is the hours before now in absolute seconds,
  // as the checks judge it (the wall clock's hours differ across a change of
  // offset); without, the frame's wall-clock start.
  const std::string start = settings.findings
                                ? get_date(run.now - static_cast<std::time_t>(hours) * 3600)
                                : get_start_date(run.now, hours);
  const std::string now = get_date(run.now);
  writer.write_paragraph("本报告提供了自[" + start + "] 截至 [" + now + "], 过去" +
                         std::to_string(hours) + "小时的系统自动化采集信息。");
  const FlushReport flush =
      flush_before_drawing(settings.flush_collectd, run.collectd.configuration);
  // The summary's processor sample runs while the report is made; its text goes
  // in at this mark at the end, with the readings taken now.
  run.statistics.start_cpu_sample();
  if (flush.flushed_any) wait_for_flushed_files(graphs.data_folder);
  const size_t summary_mark = writer.mark();
  const SummaryReadings summary = read_summary(run.statistics);
  // The summary is the state when it was read, not the period's: one line says
  // so (in the PDF alone without the findings, so the other files keep their text).
  const std::time_t read_time =
      run.readings_read_at != 0 ? run.readings_read_at : std::time(nullptr);
  const std::string read_at = get_date(read_time);
  // For another host's data it says the state is not that host's.
  const std::string other_host = host.owner == DataOwner::OtherHost ? host.host : "";
  const std::string snapshot = settings.findings
                                   ? snapshot_line(summary.identity.node, read_at, true, other_host)
                                   : std::string();
  const std::string pdf_snapshot =
      settings.findings ? std::string()
                        : snapshot_line(summary.identity.node, read_at, false, other_host, false);

  // The findings are computed while the sections draw and put in after the
  // summary once every section's outcome is known.
  const size_t findings_mark = writer.mark();
  std::optional<FindingsStage> findings;
  LiveNames live;
  if (settings.findings) {
    live = section_items(graphs);
    // Whether collectd runs is a question only for this machine's collectd,
    // whose data were found from its own configuration: data_directory or host
    // may name data made or copied elsewhere.
    const bool own_collectd =
        host.owner == DataOwner::ThisMachine && !settings.host_data_from_settings;
    const CollectdRunning collectd_now =
        own_collectd ? look_for_collectd_now(run.collectd.configuration) : CollectdRunning{};
    CheckInput input{
        .data_folder = graphs.data_folder,
        .start = run.now - static_cast<time_t>(hours) * 3600,
        .end = run.now,
        .thresholds = settings.thresholds,
        .write_back = write_back_delay(run.collectd.configuration, flush),
        .flush = flush,
        .collectd_now = collectd_now,
        .data_root = host.owner == DataOwner::ThisMachine ? host.data_root : std::string(),
        .live = live,
        // This machine's start says nothing of another host's: its own data do.
        .boot_time = host.owner == DataOwner::ThisMachine ? boot_time(run.statistics) : 0,
        .owner = host.owner,
        .host = host.host};
    // The checks read the files through their source (a worker process in the
    // run) on a thread of their own while the sections draw.
    findings.emplace(std::move(input), run.series);
  }
  std::vector<SectionResult> drawn;
  std::vector<EmptySectionMark> empty_marks;
  std::optional<RecordsFound> records = run.fleet_records;
  try {
    for (const ReportStep& step : report_steps(sections)) {
      if (step.graph == nullptr && run.fleet_records) continue;
      size_t after_heading = 0;
      StepResult done = write_section(writer, step, graphs, run.work_path, after_heading);
      if (step.graph != nullptr) {
        drawn.push_back({&step.graph->section, done.images.size()});
        if (done.images.empty())
          empty_marks.push_back({step.graph->section.heading, after_heading});
      }
      if (done.records) records = done.records;
    }
  } catch (...) {
    // A failed section ends the run now: the checks stop where they are, and
    // what they had to leave out so far is still told.
    if (findings) log_left_out(findings->cancel());
    throw;
  }
  std::vector<pdf::LevelCount> counts;
  std::string verdict;  // the findings' verdict for the PDF's cover
  ReportOutcome outcome;
  if (findings) {
    const EmptySectionInput empty{.collectd_config_read = run.collectd.configuration.read,
                                  .loaded_plugins = run.collectd.configuration.loaded_plugins,
                                  .chosen_by_settings = settings.host_data_from_settings,
                                  .data_folder = graphs.data_folder,
                                  .live = live,
                                  .owner = host.owner,
                                  .device_folder = graphs.device_folder,
                                  .disk_name_pattern = settings.disk_name_pattern};
    // The records are this machine's: for another host's data they stay out of
    // the host's items and verdict, and are listed apart.
    std::vector<Finding> record_items =
        records ? record_findings(*records) : std::vector<Finding>{};
    std::vector<Finding> machine_records;
    if (host.owner == DataOwner::OtherHost) machine_records.swap(record_items);
    const FindingsResult result = findings->finish(drawn, empty, std::move(record_items));
    // The empty sections' reasons go in first: the findings' mark comes before theirs.
    write_empty_reasons(writer, empty_marks, result.ordered);
    write_findings(writer, findings_mark, result,
                   zone_text(run.now - static_cast<std::time_t>(hours) * 3600, run.now), host,
                   machine_records, run.fleet_records.has_value());
    counts = cover_counts(result.ordered);
    verdict = cover_verdict(result.ordered);
    outcome = outcome_of(result.ordered);
  }
  // Last, so that every mark after it stays where it was.
  writer.insert_at(summary_mark, summary_text(summary, run.statistics.cpu_percent(), snapshot), {});

  writer.write_header("关于本报告", 2);
  writer.write_paragraph("本报告由Corvanel科技自动化系统生成。如有疑问, 请联系[技术支持]。");
  writer.write_header("报告生成时间", 3);
  const std::time_t finished = std::time(nullptr);  // after every section and record
  const std::string generated = get_date(finished);
  writer.write_paragraph("[" + generated + "]");
  writer.write_paragraph("\n");
  writer.write_line();
  writer.write_paragraph("© 2023 " + settings.company_info.name + " 版权所有，保留所有权利。");
  // REPORT.md, REPORT.html, then the PDF.
  const auto outputs_start = std::chrono::steady_clock::now();
  write_outputs(
      {.text = writer,
       .markdown_path = "REPORT.md",
       .pdf_converter = settings.pdf_converter,
       .pdf_info = {
           .author = settings.company_info.name,
           .create_date = get_iso_date(finished),
           .host = host_title(host),
           .period_start = start,
           .period_end = now,
           .zone = ends_zone_text(run.now - static_cast<std::time_t>(hours) * 3600, run.now),
           .generated = generated,
           .image_folder = relative_to_folder(graphs.image_folder, run.work_path),
           .logo = logo,
           .logo_readable = logo_copy.has_value(),
           .level_counts = std::move(counts),
           .verdict = std::move(verdict),
           .snapshot_line = pdf_snapshot}});
  outcome.outputs_seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - outputs_start).count();
  return outcome;
}

}  // namespace kelmotra
