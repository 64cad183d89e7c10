#pragma once

#include <memory>
#include <string>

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

// The run's settings: fixed defaults, overridden and completed by the settings
// file. The archive password is zeroed before its memory is freed.
struct Config {
  std::string work_path = "/opt/Corvanel/kelmotra";  // work folder, absolute
  std::string image_path = "images";                  // image folder, relative to work_path
  std::string zipfile = "kelmotra.zip";               // archive name inside work_path
  CompanyInfo company_info;                           // from the settings file only
  std::string logo_path = "/usr/local/collectd/share/images/logo.png";
  SecretText zip_password;                            // digits; from the settings file only
  ZipEncryption zip_encryption = ZipEncryption::TraditionalPkware;  // "pkware" or "aes256"
  std::string data_directory;                         // collectd's data root; "" = found from collectd.conf
  std::string collectd_config = "/etc/collectd/collectd.conf";  // collectd's own settings
  std::string host;                                   // host folder name; "" = found as collectd names it
  std::string disk_name_pattern = kDefaultDiskNamePattern;  // POSIX ERE matched at the start of /dev names
  std::shared_ptr<const ExtendedRegex> disk_names =   // disk_name_pattern compiled
      std::make_shared<const ExtendedRegex>(kDefaultDiskNamePattern);
  bool flush_collectd = true;  // flush collectd's write cache and rrdcached before drawing
  int graph_jobs = default_graph_jobs();              // graph worker processes, 1..64
  PdfConverter pdf_converter = PdfConverter::Native;  // "native" or "wkhtmltopdf"
};

// The settings file path: $KELMOTRA_CONFIG when set and non-empty, else
// "/etc/kelmotra/kelmotra.toml".
std::string config_file_path();

// Reads and checks the TOML settings file at `path`, returning the defaults
// completed by it. Throws Failure naming the file and the key on any problem (a
// syntax error: the file, line and column only; a key of digits is not named);
// no message ever holds the archive password.
Config load_config(const std::string& path);

}  // namespace kelmotra
