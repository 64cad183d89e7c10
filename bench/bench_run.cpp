// The benchmark's driver: one whole run of the program, split into its phases.
//
//   kelmotra_bench run DURATION OUT_FILE [ARGS_FILE]
//     Runs exactly what kelmotra_run runs for DURATION (settings from
//     $KELMOTRA_CONFIG), with a timing graph renderer in force, and writes
//     key=value figures to OUT_FILE. With ARGS_FILE it also records every graph
//     call's argument list there, for replay.
//   kelmotra_bench replay ARGS_FILE IMAGE_DIR OUT_FILE
//     Draws the recorded argument lists again in-process through librrd, each
//     image moved into IMAGE_DIR, and writes the time taken to OUT_FILE.
//   kelmotra_bench graphs JOBS DURATION OUT_FILE
//     Forks JOBS graph workers as the program does (1: none), then draws the
//     report's fourteen graph sections for DURATION into the work folder's image
//     folder, and writes the graph phase's time to OUT_FILE.
//   kelmotra_bench pngs IMAGE_DIR OUT_FILE
//     Checks every PNG in IMAGE_DIR as the process that draws it does (image
//     data inflated, digest), then as the PDF's main process does with that
//     digest (read and compared when the pictures are found, again while the
//     IDAT data are copied), and writes both times, summed, to OUT_FILE.
//   kelmotra_bench report DURATION
//     The run up to its archive stage: the report written into the work folder by
//     graph_jobs workers, the loose files left there for `archive` to pack.
//   kelmotra_bench archive FOLDER OUT_FILE
//     The archive written and checked apart, beside FOLDER (a copy of a work
//     folder that `report` wrote), to time the two; then the archive stage alone on
//     FOLDER as the run calls it (kelmotra.zip inside it, the loose files removed).
//     Figures: archive_write_seconds, archive_verify_seconds, archive_seconds.
//   kelmotra_bench checks HOST_FOLDER HOURS OUT_FILE
//     Runs the findings' checks once over HOST_FOLDER for the HOURS before now
//     (this machine's live names), and writes their processor and wall time.
//   kelmotra_bench checks-alone HOST_FOLDER HOURS OUT_FILE
//     The same without the resource table's comparison with the period before.
//
// Argument-list file: every argument followed by a NUL byte; an empty argument
// (a lone NUL) ends one graph's list.

#include <fcntl.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "app/collectd_data_setup.h"
#include "app/kelmotra_run.h"
#include "archive/create_password_protected_zip.h"
#include "archive/zip_archive.h"
#include "archive/zip_check.h"
#include "archive/zip_members.h"
#include "base/content_digest.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "base/png_data.h"
#include "base/run_processes.h"
#include "findings/check_table.h"
#include "graphs/graph_call.h"
#include "graphs/graph_sections.h"
#include "pdf/png_file.h"
#include "report/generate_report.h"
#include "report/report_settings.h"
#include "report/system_readings.h"
#include "rrd/series_source.h"
#include "sections/section_selection.h"
#include "settings/config.h"
#include "workers/graph_workers.h"
#include "workers/worker_loop.h"
#include "workers/worker_reaper.h"
#include "workfolder/work_folder.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// Draws through librrd and adds up the time spent inside the library's call.
class TimingRenderer : public kelmotra::GraphRenderer {
 public:
  explicit TimingRenderer(std::ostream* record) : record_(record) {}

  void draw(const std::vector<std::string>& args) override {
    Clock::time_point start = Clock::now();
    librrd_.draw(args);
    seconds += seconds_since(start);
    ++calls;
    if (record_) {
      for (const std::string& a : args) record_->write(a.c_str(), static_cast<long>(a.size() + 1));
      record_->put('\0');
    }
  }

  std::string take_checked_digest(const std::string& image) override {
    return librrd_.take_checked_digest(image);
  }

  double seconds = 0;
  long calls = 0;

 private:
  kelmotra::LibrrdRenderer librrd_;
  std::ostream* record_;
};

// The workers the driver has started (the checks' reader), as the program lists its own.
class TrackedWorkers : public kelmotra::RunProcesses {
 public:
  std::vector<pid_t> pids() const override { return kelmotra::tracked_workers(); }
};

// The running system's statistics, with the processor sample's wait at its end timed.
class TimingStatistics : public kelmotra::SystemStatistics {
 public:
  kelmotra::HostIdentity identity() override { return linux_.identity(); }
  void start_cpu_sample() override { linux_.start_cpu_sample(); }
  double cpu_percent() override {
    Clock::time_point start = Clock::now();
    double percent = linux_.cpu_percent();
    sample_seconds += seconds_since(start);
    return percent;
  }
  kelmotra::CoreCounts cores() override { return linux_.cores(); }
  kelmotra::LoadAverages load() override { return linux_.load(); }
  kelmotra::MemoryReading memory() override { return linux_.memory(); }
  kelmotra::DiskReading disk() override { return linux_.disk(); }
  kelmotra::NetworkReading network() override { return linux_.network(); }
  std::int64_t uptime_microseconds() override { return linux_.uptime_microseconds(); }
  std::uint64_t process_count() override { return linux_.process_count(); }

  double sample_seconds = 0;

 private:
  TrackedWorkers own_;
  kelmotra::LinuxStatistics linux_{&own_};
};

long max_rss_kb(int who) {
  rusage usage{};
  getrusage(who, &usage);
  return usage.ru_maxrss;
}

void write_figures(const std::string& path, const std::ostringstream& figures) {
  std::ofstream out(path, std::ios::trunc);
  out << figures.str();
  if (!out) throw kelmotra::Failure("cannot write " + path);
}

// The same steps as the program's run, each timed.
int run(const std::string& duration, const std::string& out_path, const std::string& args_path) {
  Clock::time_point start = Clock::now();
  kelmotra::Period period = kelmotra::parse_time_duration(duration);
  const std::string settings_path = kelmotra::config_file_path();
  const kelmotra::Config settings = kelmotra::load_config(settings_path);
  const kelmotra::CollectdData collectd =
      kelmotra::set_up_collectd_data(kelmotra::host_data_settings(settings, settings_path));

  std::ofstream record;
  if (!args_path.empty()) {
    record.open(args_path, std::ios::binary | std::ios::trunc);
    if (!record) throw kelmotra::Failure("cannot write " + args_path);
  }
  TimingRenderer renderer(args_path.empty() ? nullptr : &record);
  TimingStatistics statistics;
  // The checks read in a worker process, as in the program.
  kelmotra::WorkerSeriesSource reader(std::chrono::seconds(settings.graph_timeout));

  std::cout << "Generating report for duration: " << period.text << " (" << period.hours
            << " hours)" << std::endl;
  const std::time_t now = std::time(nullptr);
  double report_seconds = 0;
  double archive_seconds = 0;
  {
    const kelmotra::WorkFolder folder(settings.work_path, settings.image_path, settings.zipfile);
    folder.enter();
    Clock::time_point report_start = Clock::now();
    kelmotra::generate_report({.settings = kelmotra::report_settings(settings),
                               .collectd = collectd,
                               .renderer = renderer,
                               .series = reader,
                               .statistics = statistics,
                               .work_path = folder.path(),
                               .hours = static_cast<int>(period.hours),
                               .now = now});
    report_seconds = seconds_since(report_start);
    Clock::time_point archive_start = Clock::now();
    kelmotra::create_password_protected_zip(folder.path(), folder.path() + "/" + settings.zipfile,
                                            settings.zip_password.str(), settings.zip_encryption,
                                            settings.graph_jobs);
    archive_seconds = seconds_since(archive_start);
  }
  double total_seconds = seconds_since(start);

  std::ostringstream figures;
  figures << "total_seconds=" << total_seconds << "\n"
          << "report_seconds=" << report_seconds << "\n"
          << "archive_seconds=" << archive_seconds << "\n"
          << "graph_calls=" << renderer.calls << "\n"
          << "graph_seconds=" << renderer.seconds << "\n";
  figures << "sample_seconds=" << statistics.sample_seconds << "\n";
  figures << "self_max_rss_kb=" << max_rss_kb(RUSAGE_SELF) << "\n"
          << "children_max_rss_kb=" << max_rss_kb(RUSAGE_CHILDREN) << "\n";
  write_figures(out_path, figures);
  return 0;
}

std::vector<std::vector<std::string>> read_argument_lists(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw kelmotra::Failure("cannot read " + path);
  std::vector<std::vector<std::string>> lists(1);
  std::string arg;
  while (std::getline(in, arg, '\0')) {
    if (arg.empty()) {
      lists.emplace_back();
    } else {
      lists.back().push_back(arg);
    }
  }
  if (lists.back().empty()) lists.pop_back();
  return lists;
}

int replay(const std::string& args_path, const std::string& image_dir,
           const std::string& out_path) {
  std::vector<std::vector<std::string>> lists = read_argument_lists(args_path);
  for (std::vector<std::string>& args : lists) {
    const std::string& image = args.front();
    args.front() = image_dir + "/" + kelmotra::name_of(image);
  }
  kelmotra::LibrrdRenderer librrd;
  Clock::time_point start = Clock::now();
  for (const std::vector<std::string>& args : lists) librrd.draw(args);
  double seconds = seconds_since(start);
  std::ostringstream figures;
  figures << "replay_graphs=" << lists.size() << "\n"
          << "replay_inprocess_seconds=" << seconds << "\n";
  write_figures(out_path, figures);
  return 0;
}

// The graph phase alone: every graph section, drawn by `jobs` workers.
int graphs(const std::string& jobs_text, const std::string& duration, const std::string& out_path) {
  const int jobs = std::stoi(jobs_text);
  kelmotra::Period period = kelmotra::parse_time_duration(duration);
  const std::string settings_path = kelmotra::config_file_path();
  const kelmotra::Config settings = kelmotra::load_config(settings_path);
  const kelmotra::CollectdData collectd =
      kelmotra::set_up_collectd_data(kelmotra::host_data_settings(settings, settings_path));
  kelmotra::GraphWorkers workers(jobs);
  const kelmotra::GraphContext context{
      .data_folder = collectd.host.directory,
      .image_folder = kelmotra::join_path(settings.work_path, settings.image_path),
      .window = {.start = "-" + std::to_string(period.hours) + "h"},
      .renderer = workers.renderer(),
      .disk_names = settings.disk_names};
  size_t drawn = 0;
  Clock::time_point start = Clock::now();
  for (const kelmotra::SectionRow& section : kelmotra::graph_sections()) {
    drawn += section.run(context).size();
  }
  double seconds = seconds_since(start);
  workers.stop();
  std::ostringstream figures;
  figures << "graph_jobs=" << jobs << "\n"
          << "graph_phase_graphs=" << drawn << "\n"
          << "graph_phase_seconds=" << seconds << "\n";
  write_figures(out_path, figures);
  return 0;
}

// This process's processor time so far: on a busy machine a steadier figure than the wall time.
double cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// The PNG checks of the graphs in `image_dir`: the drawer's and the main process's share.
int pngs(const std::string& image_dir, const std::string& out_path) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(image_dir)) {
    if (entry.path().extension() == ".png") files.push_back(entry.path().string());
  }
  double drawer_seconds = 0;
  double main_seconds = 0;
  double main_cpu_seconds = 0;
  size_t passing = 0;
  size_t bytes = 0;
  for (const std::string& path : files) {
    const std::string png = kelmotra::read_file(path, path);
    bytes += png.size();
    Clock::time_point start = Clock::now();
    kelmotra::PngLayout layout;
    const bool sound = kelmotra::check_png_data(png, layout).empty();
    const std::string digest = sound ? kelmotra::content_digest(png) : "";
    drawer_seconds += seconds_since(start);

    const kelmotra::pdf::ImageFile file{AT_FDCWD, path, path};
    start = Clock::now();
    const double cpu_start = cpu_seconds();
    const kelmotra::pdf::PngFacts facts = kelmotra::pdf::check_png(file, true, digest);
    if (facts.passes_through) {
      size_t copied = 0;
      kelmotra::pdf::copy_idat(file, true, facts,
                               [&copied](std::string_view data) { copied += data.size(); });
      ++passing;
    }
    main_seconds += seconds_since(start);
    main_cpu_seconds += cpu_seconds() - cpu_start;
  }
  std::ostringstream figures;
  figures << "png_check_files=" << files.size() << "\n"
          << "png_check_passing=" << passing << "\n"
          << "png_check_bytes=" << bytes << "\n"
          << "png_check_drawer_seconds=" << drawer_seconds << "\n"
          << "png_check_main_seconds=" << main_seconds << "\n"
          << "png_check_main_cpu_seconds=" << main_cpu_seconds << "\n";
  write_figures(out_path, figures);
  return 0;
}

// The report stage as the run has it, without the archive stage.
int report(const std::string& duration) {
  kelmotra::Period period = kelmotra::parse_time_duration(duration);
  const std::string settings_path = kelmotra::config_file_path();
  const kelmotra::Config settings = kelmotra::load_config(settings_path);
  const kelmotra::CollectdData collectd =
      kelmotra::set_up_collectd_data(kelmotra::host_data_settings(settings, settings_path));
  kelmotra::GraphWorkers workers(settings.graph_jobs, std::chrono::seconds(settings.graph_timeout));
  kelmotra::LinuxStatistics statistics(&workers);
  const kelmotra::WorkFolder folder(settings.work_path, settings.image_path, settings.zipfile);
  folder.enter();
  kelmotra::generate_report({.settings = kelmotra::report_settings(settings),
                             .collectd = collectd,
                             .renderer = workers.renderer(),
                             .series = workers.series(),
                             .statistics = statistics,
                             .work_path = folder.path(),
                             .hours = static_cast<int>(period.hours),
                             .now = std::time(nullptr)});
  workers.stop();
  return 0;
}

// The archive stage on `folder` as the run calls it.
void archive_stage(const std::string& folder, const kelmotra::Config& settings) {
  kelmotra::create_password_protected_zip(folder, folder + "/" + settings.zipfile,
                                          settings.zip_password.str(), settings.zip_encryption,
                                          settings.graph_jobs);
}

// The written archive checked as the archive stage checks it.
void verify_stage(const std::string& archive, const kelmotra::FolderListing& listing,
                  const kelmotra::Config& settings) {
  kelmotra::verify_encrypted_zip(archive, listing.root.get(), listing.members,
                                 settings.zip_password.str(), settings.zip_encryption,
                                 settings.graph_jobs);
}

int archive(const std::string& folder, const std::string& out_path) {
  const kelmotra::Config settings = kelmotra::load_config(kelmotra::config_file_path());
  // First the writing and the check apart, into a file beside the folder; then the
  // stage itself, which removes the loose files.
  const std::string written = folder + ".parts.zip";
  const kelmotra::FolderListing listing = kelmotra::list_zip_members(folder, {});
  Clock::time_point start = Clock::now();
  kelmotra::write_encrypted_zip(written, listing, settings.zip_password.str(),
                                settings.zip_encryption);
  const double write_seconds = seconds_since(start);
  start = Clock::now();
  verify_stage(written, listing, settings);
  const double verify_seconds = seconds_since(start);
  std::filesystem::remove(written);

  start = Clock::now();
  archive_stage(folder, settings);
  const double stage_seconds = seconds_since(start);

  std::ostringstream figures;
  figures << "archive_members=" << listing.members.size() << "\n"
          << "archive_seconds=" << stage_seconds << "\n"
          << "archive_write_seconds=" << write_seconds << "\n"
          << "archive_verify_seconds=" << verify_seconds << "\n";
  write_figures(out_path, figures);
  return 0;
}

// The findings' checks alone, as the report runs them beside the drawing.
int checks(const std::string& host_folder, const std::string& hours, const std::string& out_path,
           kelmotra::LastPeriod last_period) {
  const std::time_t end = std::time(nullptr);
  const kelmotra::CheckInput input{.data_folder = host_folder,
                                   .start = end - std::stol(hours) * 3600,
                                   .end = end,
                                   .live = {.processors = kelmotra::online_processor_names(),
                                            .interfaces = kelmotra::live_interface_names()}};
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  Clock::time_point start = Clock::now();
  // Read in this process: the figure is the checks' own processor time.
  kelmotra::LibrrdSeriesSource source;
  const kelmotra::CheckOutcome outcome = kelmotra::run_checks(input, source, last_period);
  const double seconds = seconds_since(start);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  auto cpu = [](const rusage& r) {
    return static_cast<double>(r.ru_utime.tv_sec + r.ru_stime.tv_sec) +
           static_cast<double>(r.ru_utime.tv_usec + r.ru_stime.tv_usec) / 1e6;
  };
  std::ostringstream figures;
  figures << "checks_items=" << outcome.findings.size() << "\n"
          << "checks_warnings=" << outcome.warnings.size() << "\n"
          << "checks_cpu_seconds=" << cpu(after) - cpu(before) << "\n"
          << "checks_wall_seconds=" << seconds << "\n";
  write_figures(out_path, figures);
  return 0;
}

int usage() {
  std::cerr << "usage: kelmotra_bench run DURATION OUT_FILE [ARGS_FILE]\n"
               "       kelmotra_bench replay ARGS_FILE IMAGE_DIR OUT_FILE\n"
               "       kelmotra_bench graphs JOBS DURATION OUT_FILE\n"
               "       kelmotra_bench pngs IMAGE_DIR OUT_FILE\n"
               "       kelmotra_bench report DURATION\n"
               "       kelmotra_bench archive FOLDER OUT_FILE\n"
               "       kelmotra_bench checks HOST_FOLDER HOURS OUT_FILE\n"
               "       kelmotra_bench checks-alone HOST_FOLDER HOURS OUT_FILE\n";
  return 2;
}

// The report stage changes the current folder, so every path is made absolute first.
std::string absolute(const std::string& path) {
  return path.empty() ? path : std::filesystem::absolute(path).string();
}

}  // namespace

int main(int argc, char** argv) {
  // The graph phase's workers are this program again, in its graph worker mode.
  kelmotra::run_graph_worker_if_asked(argc, argv);
  std::vector<std::string> args(argv + 1, argv + argc);
  const bool checks_command = !args.empty() && (args[0] == "checks" || args[0] == "checks-alone");
  const size_t first_path = !args.empty() && (args[0] == "graphs" || checks_command) ? 3 : 2;
  if (args.size() >= 2 && checks_command) args[1] = absolute(args[1]);
  for (size_t i = first_path; i < args.size(); ++i) args[i] = absolute(args[i]);
  if (args.size() >= 2 && (args[0] == "replay" || args[0] == "pngs" || args[0] == "archive")) {
    args[1] = absolute(args[1]);
  }
  try {
    if (args.size() >= 3 && args.size() <= 4 && args[0] == "run") {
      return run(args[1], args[2], args.size() == 4 ? args[3] : "");
    }
    if (args.size() == 4 && args[0] == "replay") return replay(args[1], args[2], args[3]);
    if (args.size() == 4 && args[0] == "graphs") return graphs(args[1], args[2], args[3]);
    if (args.size() == 3 && args[0] == "pngs") return pngs(args[1], args[2]);
    if (args.size() == 2 && args[0] == "report") return report(args[1]);
    if (args.size() == 3 && args[0] == "archive") return archive(args[1], args[2]);
    if (args.size() == 4 && checks_command) {
      return checks(
          args[1], args[2], args[3],
          args[0] == "checks" ? kelmotra::LastPeriod::Compared : kelmotra::LastPeriod::Left);
    }
    return usage();
  } catch (const std::exception& e) {
    std::cerr << "kelmotra_bench: " << e.what() << std::endl;
    return 1;
  }
}
