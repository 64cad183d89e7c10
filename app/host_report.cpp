#include "app/host_report.h"

#include <malloc.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>

#include "archive/create_password_protected_zip.h"
#include "base/failure.h"
#include "base/logger.h"
#include "base/printable.h"
#include "report/report_settings.h"
#include "workers/graph_workers.h"

namespace kelmotra {
namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string seconds_text(double seconds) {
  char text[32];
  std::snprintf(text, sizeof text, "%.2f s", seconds);
  return text;
}

}  // namespace

HostReport report_host(const HostRun& run) {
  const bool in_fleet = run.place == WorkFolder::Place::InFleet;
  const auto start = std::chrono::steady_clock::now();
  const WorkFolder folder(run.work_path, run.settings.image_path, run.settings.zipfile, run.place);
  folder.enter();  // the current folder from here to the end of the host's report
  const double cpu_before = run.workers.graph_cpu_seconds();
  HostReport made;
  try {
    made.outcome = generate_report({.settings = report_settings(run.settings),
                                    .collectd = run.collectd,
                                    .renderer = run.workers.renderer(),
                                    .series = run.workers.series(),
                                    .statistics = run.statistics,
                                    .work_path = folder.path(),
                                    .hours = static_cast<int>(run.hours),
                                    .now = run.now,
                                    .fleet_records = run.fleet_records,
                                    .readings_read_at = run.readings_read_at});
  } catch (...) {
    // No worker outlives the lock, nor draws on into this folder for the next host.
    if (in_fleet) {
      run.workers.settle();
    } else {
      run.workers.stop();
    }
    throw;
  }
  const double graph_cpu = run.workers.graph_cpu_seconds() - cpu_before;
  if (in_fleet) {
    run.workers.settle();  // every graph is drawn; the next host's checks get a new reader
  } else {
    run.workers.stop();  // every graph is drawn
  }
  // The report's pages are written and let go: hand their freed memory back to
  // the system before the archive's own.
  ::malloc_trim(0);
  const auto archive_start = std::chrono::steady_clock::now();
  made.archive = folder.path() + "/" + run.settings.zipfile;
  // The archive is checked on as many threads as the graphs were drawn by.
  create_password_protected_zip(folder.path(), made.archive, run.settings.zip_password.str(),
                                run.settings.zip_encryption, run.settings.graph_jobs);
  const double archive_seconds = seconds_since(archive_start);
  struct stat archive {};
  if (::stat(made.archive.c_str(), &archive) == 0) {
    made.archive_bytes = static_cast<std::uint64_t>(archive.st_size);
  }
  // A fleet's log tells each host's costs (a run for one host logs as it always has).
  if (in_fleet) {
    Logger("kelmotra_run.host")
        .info(printable("host " + run.collectd.host.host + ": report made in " +
                        seconds_text(seconds_since(start)) + " (graphs' processor time " +
                        seconds_text(graph_cpu) + ", outputs " +
                        seconds_text(made.outcome.outputs_seconds) + ", archive " +
                        seconds_text(archive_seconds) + ")"));
  }
  return made;
}

}  // namespace kelmotra
