#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "records/generate_external_device_record.h"
#include "report/generate_report.h"
#include "report/report_settings.h"

namespace kelmotra {

// One host of a fleet as its overview shows it: its name, and either its
// report's outcome with its archive (relative to the fleet root) and size, or
// the one line its failure ended with.
struct FleetHostRow {
  std::string host;
  std::optional<ReportOutcome> outcome = std::nullopt;
  std::string archive = "";
  std::uint64_t archive_bytes = 0;
  std::string failure = "";  // "" unless it failed
};

// What the overview shows: the settings the report reads, the period (its
// length and end), the data root, the hosts, the host names refused (each with
// its reason), and the server's records as found (their items listed).
struct FleetOverviewInput {
  const ReportSettings& settings;
  int hours = 24;
  std::time_t now = 0;
  std::string data_root;
  std::vector<FleetHostRow> rows;
  std::vector<std::string> refused;
  std::optional<RecordsFound> records;
  std::string server;  // this machine's name, where the records come from
};

// The rows in the overview's order: failed hosts first, then by urgency (most
// 严重, then 警告, then 无数据), then the host names in natural order.
std::vector<FleetHostRow> urgency_order(std::vector<FleetHostRow> rows);

// Writes FLEET.md, FLEET.html and FLEET.pdf in the current folder (the
// overview's work folder) through the report's outputs: the period, one row
// per host in urgency_order (host, 严重/警告/无数据 counts, coverage, the
// verdict's first item or "失败：{line}", the archive and its size), the
// refused names in one line, the server's records; no host's graphs. Throws Failure.
void write_fleet_overview(const FleetOverviewInput& input);

}  // namespace kelmotra
