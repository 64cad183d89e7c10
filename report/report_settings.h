#pragma once

#include <memory>
#include <string>

#include "base/extended_regex.h"
#include "settings/config.h"

namespace kelmotra {

// The settings the report stage reads (the report itself, its graphs and the
// findings' checks), copied out of the run's Config. The archive password and
// the archive's own settings are not among them: only the archive stage is
// handed those.
struct ReportSettings {
  std::string image_path;  // image folder, relative to the work folder
  CompanyInfo company_info;
  std::string logo_path;
  std::shared_ptr<const ExtendedRegex> disk_names;  // the disk section's name rule
  std::string disk_name_pattern;                    // that rule as the settings write it
  bool flush_collectd = true;  // flush collectd's write cache and rrdcached before drawing
  PdfConverter pdf_converter = PdfConverter::Native;
  bool findings = false;  // write the findings section
  Thresholds thresholds;  // the findings' limits
  // The data root or the host folder was named by the settings rather than
  // found from collectd's configuration (the reasons for empty sections say so).
  bool host_data_from_settings = false;
};

// The report's settings out of the run's whole settings.
ReportSettings report_settings(const Config& config);

}  // namespace kelmotra
