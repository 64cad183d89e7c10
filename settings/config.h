#pragma once

#include <memory>
#include <string>
#include <vector>

#include "archive/zip_encryption.h"
#include "base/extended_regex.h"
#include "base/secret_text.h"

namespace kelmotra {

// The company shown in the report's banner and ownership notice.
struct CompanyInfo {
  std::string name;
  std::string address;
  std::string contact;
  std::string email;
};

// The disk section's name rule when the settings give none: SATA/SCSI and IDE
// disks a to f and their partitions.
inline constexpr const char* kDefaultDiskNamePattern = "[hs]d[a-f][0-9]?";
// The default of graph_jobs: the number of online processors, 1 to 8.
int default_graph_jobs();

// Who turns the report into a PDF: the program's own renderer or wkhtmltopdf.
enum class PdfConverter { Native, Wkhtmltopdf };

// The limits the findings section judges the period's figures against
// ([thresholds] in the settings file); percentages are of the whole.
struct Thresholds {
  int df_warning_percent = 90;  // file system used share
  int df_critical_percent = 95;
  int df_full_days = 14;  // a file system full within this many days at the period's growth
  int memory_warning_percent = 90;  // memory used share
  int memory_critical_percent = 95;
  int load_warning_percent = 100;  // 5-minute load per processor, in percent of one processor
  int load_critical_percent = 200;
  int cpu_warning_percent = 70;  // processors' busy share over the period
  int cpu_critical_percent = 90;
  int temperature_warning_celsius = 80;  // processor sensors' peak
  int temperature_critical_celsius = 90;
  int disk_temperature_warning_celsius = 55;  // SMART drive temperature peak
  int interface_error_ppm = 1000;             // errors and drops per million packets (1000 = 0.1 %)
  int conntrack_warning_percent = 80;         // connection tracking entries of the maximum
  int conntrack_critical_percent = 95;
  int file_handles_warning_percent = 80;  // file handles used of the maximum
  int file_handles_critical_percent = 95;
  int gap_minutes = 10;               // shortest stretch without records that is reported
  int coverage_warning_percent = 90;  // share of the period with records below which 警告
  // a change of a resource's mean against the last period the verdict names
  // (in the figure's unit: percentage points, °C, …)
  int change_warning_points = 20;
};

// The run's settings: fixed defaults, overridden and completed by the settings
// file. The archive password is zeroed before its memory is freed.
struct Config {
  std::string work_path = "/opt/Corvanel/kelmotra";  // work folder, absolute
  std::string image_path = "images";                 // image folder, relative to work_path
  std::string zipfile = "kelmotra.zip";              // archive name inside work_path
  CompanyInfo company_info;                          // from the settings file only
  std::string logo_path = "/usr/local/collectd/share/images/logo.png";
  SecretText zip_password;  // digits; from the settings file only
  ZipEncryption zip_encryption = ZipEncryption::TraditionalPkware;  // "pkware" or "aes256"
  std::string data_directory;  // collectd's data root; "" = found from collectd.conf
  std::string collectd_config = "/etc/collectd/collectd.conf";  // collectd's own settings
  std::string host;  // host folder name; "" = found as collectd names it
  // A fleet's host folder names as the file lists them, or {"*"}: every folder
  // of the data root holding an RRD file; empty for a run of one host.
  std::vector<std::string> hosts;
  std::string disk_name_pattern =
      kDefaultDiskNamePattern;  // POSIX ERE matched at the start of /dev names, as written
  // disk_name_pattern compiled
  std::shared_ptr<const ExtendedRegex> disk_names =
      std::make_shared<const ExtendedRegex>(kDefaultDiskNamePattern);
  bool flush_collectd = true;  // flush collectd's write cache and rrdcached before drawing
  int graph_jobs = default_graph_jobs();  // graph worker processes, 1..64
  int graph_timeout = 30;                 // seconds a graph worker may take for one graph, 1..3600
  PdfConverter pdf_converter = PdfConverter::Native;  // "native" or "wkhtmltopdf"
  bool findings = false;  // write the findings section (关键发现) and its log line
  Thresholds thresholds;  // the findings section's limits
};

// The most host folders one fleet run reports (the setting hosts, or what "*" finds).
inline constexpr size_t kMaxFleetHosts = 10000;

// The settings file path: $KELMOTRA_CONFIG when set and non-empty, else
// "/etc/kelmotra/kelmotra.toml".
std::string config_file_path();

// Reads and checks the TOML settings file at `path`, returning the defaults
// completed by it. Throws Failure naming the file and the key on any problem (a
// syntax error: the file, line and column only; a key of digits is not named);
// no message ever holds the archive password.
Config load_config(const std::string& path);

}  // namespace kelmotra
