#pragma once

#include <array>
#include <ctime>
#include <optional>
#include <span>
#include <string>

#include "graphs/graph_sections.h"
#include "report/report_context.h"

namespace kelmotra {

// What a written report tells the run beyond its files: with findings on, the
// count of items per level (in the order of Level), the share of the period
// with records (the completeness item's, in percent; none without that item)
// and the verdict's first item; and the wall time of writing the outputs.
struct ReportOutcome {
  bool checked = false;
  std::array<size_t, 4> counts{};
  std::optional<double> coverage_percent = std::nullopt;
  std::string first_item = "";
  double outputs_seconds = 0;
};

// The report stage, in the work folder (the process's current folder, which the
// run has created, checked and entered): writes every section in order (graphs,
// records), then REPORT.md, REPORT.html and REPORT.md.pdf. The period ends at
// the run's reading `run.now`; the generation time is read when the sections are
// done. The graph sections are `sections` (a test adds its own). The records
// are collected unless `run.fleet_records` are given. Throws Failure
// on the first thing that goes wrong.
ReportOutcome generate_report(const ReportContext& run,
                              std::span<const SectionRow> sections = graph_sections());

// `when` as a local date and time, "%Y-%m-%d %H:%M:%S".
std::string get_date(std::time_t when);

// `when` as a local date and time in ISO 8601 with the zone's offset:
// "2026-12-17T23:40:00+08:00".
std::string get_iso_date(std::time_t when);

// `now` as a local date and time minus `hours` hours on the local calendar and
// clock (no daylight-saving correction), "%Y-%m-%d %H:%M:%S".
std::string get_start_date(std::time_t now, int hours);

// `now` (a local calendar date and clock time) minus `hours` hours, stepped on
// the calendar without any zone, "%Y-%m-%d %H:%M:%S"; the zone-free core of
// get_start_date, so the arithmetic can be tested on fixed dates.
std::string start_date_from(const std::tm& now, int hours);

}  // namespace kelmotra
