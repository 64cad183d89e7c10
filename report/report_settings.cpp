/*
 * Copies the report's share of Config field by field; a field added to ReportSettings keeps its
 * default until it is assigned here.
 */
#include "report/report_settings.h"

namespace kelmotra {

ReportSettings report_settings(const Config& config) {
  ReportSettings out;
  out.image_path = config.image_path;
  out.company_info = config.company_info;
  out.logo_path = config.logo_path;
  out.disk_names = config.disk_names;
  out.disk_name_pattern = config.disk_name_pattern;
  out.flush_collectd = config.flush_collectd;
  out.pdf_converter = config.pdf_converter;
  out.findings = config.findings;
  out.thresholds = config.thresholds;
  // One non-empty setting is enough: a single entry in hosts gives true.
  out.host_data_from_settings =
      !config.data_directory.empty() || !config.host.empty() || !config.hosts.empty();
  return out;
}

}  // namespace kelmotra
