/*
 * Carries out a fleet run, host after host. What the hosts share is settled once before the loop:
 * collectd's configuration, the data root, the end of the period, this machine's records and the
 * live readings. Each host then gets its own data choice and report, and its result or its failure
 * becomes a row; the rows feed the overview, which is written and packed last. The graph workers
 * serve the whole loop and are stopped just before the overview. The current folder moves from
 * host to host, so the overview's folder has to be entered after the loop.
 */
#include "app/fleet_run.h"

#include <sys/stat.h>

#include <ctime>
#include <iostream>
#include <vector>

#include "app/collectd_data_setup.h"
#include "app/fleet_hosts.h"
#include "app/host_report.h"
#include "app/kelmotra_run.h"
#include "archive/create_password_protected_zip.h"
#include "base/failure.h"
#include "base/logger.h"
#include "base/paths.h"
#include "base/printable.h"
#include "collectd/canonical_host_name.h"
#include "collectd/host_name.h"
#include "records/generate_external_device_record.h"
#include "report/fleet_overview.h"
#include "report/read_once_statistics.h"
#include "report/report_settings.h"
#include "workers/graph_workers.h"
#include "workfolder/fleet_root.h"
#include "workfolder/work_folder.h"

namespace kelmotra {
namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The host's collectd data: the configuration read once, its folder under the data root.
// `host_name` is this machine's.
CollectdData host_data(const CollectdConfig& configuration, HostDataSettings settings,
                       const std::string& host, const std::string& host_name) {
  // `settings` is a copy, so naming the host here leaves the caller's choice as it was for the
  // next one.
  settings.host = host;
  return {configuration,
          choose_host_data(settings, configuration, host_name, canonical_host_name, is_folder)};
}

}  // namespace

int run_fleet(const Period& period, const Config& settings, const std::string& settings_path,
              GraphWorkers& workers, SystemStatistics& live) {
  const Logger logger("kelmotra_run.fleet");
  const HostDataSettings choice = host_data_settings(settings, settings_path);
  const CollectdConfig configuration = read_collectd_config(choice.collectd_config);
  for (const std::string& warning : configuration.warnings) logger.warning(warning);
  const DataRoot data_root = choose_data_root(choice, configuration);
  logger.info(printable("data root " + data_root.path + " (" + data_root.origin + ")"));
  const FleetHosts hosts = fleet_hosts(settings.hosts, data_root.path);
  if (const std::string refused = refused_hosts_line(hosts); !refused.empty()) {
    logger.warning(refused);
  }
  // An empty list ends the run here, before the fleet root and the overview folder are set up.
  if (hosts.names.empty()) {
    throw Failure(printable("no host to report under the data root " + data_root.path +
                            ": hosts in " + settings_path + " names none that can be reported"));
  }
  std::cout << "Generating reports for " << hosts.names.size()
            << " hosts for duration: " << period.text << " (" << period.hours << " hours)"
            << std::endl;
  const std::time_t now = std::time(nullptr);  // the fleet's one "now": every period's end
  // Locals are destroyed in reverse order: the overview's folder lets go before the fleet root
  // does, and both are held through the loop and the packing.
  const FleetRoot root(settings.work_path);
  // This machine's login and audit records, once for the fleet, beside the
  // overview; its work folder stays locked to the end.
  const WorkFolder overview(root.overview_path(), settings.image_path, settings.zipfile,
                            WorkFolder::Place::InFleet);
  const RecordsFound records =
      ExternalDeviceRecord(overview.path(), "-" + std::to_string(period.hours) + "h").Record();
  // One processor sample and one reading of each figure for every host's
  // summary, taken before the first host (the sample runs beside its work).
  ReadOnceStatistics statistics(live);
  statistics.read_all();
  const std::string server = system_host_name();
  std::vector<FleetHostRow> rows;
  rows.reserve(hosts.names.size());
  size_t made = 0;
  for (const std::string& host : hosts.names) {
    FleetHostRow row{.host = host};
    try {
      // Inside the try, so a host whose data folder is not found costs its own row and not the
      // run.
      const CollectdData collectd = host_data(configuration, choice, host, server);
      const HostReport report = report_host({.settings = settings,
                                             .collectd = collectd,
                                             .workers = workers,
                                             .statistics = statistics,
                                             .work_path = root.host_path(host),
                                             .place = WorkFolder::Place::InFleet,
                                             .hours = period.hours,
                                             .now = now,
                                             .readings_read_at = statistics.read_at(),
                                             .fleet_records = records});
      row.outcome = report.outcome;
      row.archive = relative_to_folder(report.archive, root.path());
      row.archive_bytes = report.archive_bytes;
      // Reached only when report_host returned without throwing, so `made` counts finished hosts.
      ++made;
    } catch (const Failure& e) {
      // Only Failure is confined to one host; another exception, such as std::bad_alloc, leaves
      // the loop and ends the run.
      row.failure = printable(e.what());
      logger.error(printable("host " + host + " failed: " + e.what()));
    }
    // Added for success and failure alike, so the rows keep the order of hosts.names.
    rows.push_back(std::move(row));
  }
  workers.stop();  // every host's graphs are drawn
  // report_host entered the hosts' folders in turn; the current folder must be the overview's
  // before its files are written.
  overview.enter();
  const ReportSettings report = report_settings(settings);
  write_fleet_overview({.settings = report,
                        .hours = static_cast<int>(period.hours),
                        .now = now,
                        .data_root = data_root.path,
                        .rows = std::move(rows),
                        .refused = hosts.refused,
                        .records = records,
                        .server = server});
  const std::string archive = overview.path() + "/" + settings.zipfile;
  create_password_protected_zip(overview.path(), archive, settings.zip_password.str(),
                                settings.zip_encryption, settings.graph_jobs);
  // Refused hosts are not in hosts.names and do not count: with 5 names and 4 reports made, one
  // failed and the exit status is 1, whatever was refused.
  const size_t failed = hosts.names.size() - made;
  std::cout << printable("Made " + std::to_string(made) + " of " +
                         std::to_string(hosts.names.size()) + " host reports in " +
                         join_path(root.path(), FleetRoot::kHostsFolder) +
                         (failed > 0 ? " (" + std::to_string(failed) + " failed)" : "") +
                         "; the overview is " + archive)
            << std::endl;
  return failed > 0 ? 1 : 0;
}

}  // namespace kelmotra
