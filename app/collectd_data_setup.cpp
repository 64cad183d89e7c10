/*
 * Settles where one host's collectd data lies: the settings that bear on it are picked out,
 * collectd's own configuration is read, and the two together decide the host's folder. The result
 * carries both the parsed configuration and the chosen host.
 */
#include "app/collectd_data_setup.h"

#include <sys/stat.h>

#include "base/logger.h"
#include "base/printable.h"
#include "collectd/canonical_host_name.h"
#include "collectd/host_name.h"

namespace kelmotra {
namespace {

// stat follows links, so a link to a folder counts as one; a path that cannot be examined counts
// as none.
bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

HostDataSettings host_data_settings(const Config& settings, const std::string& settings_path) {
  // Filled by position: the order must match that of HostDataSettings.
  return {settings.data_directory, settings.host, settings_path, settings.collectd_config};
}

CollectdData set_up_collectd_data(const HostDataSettings& settings) {
  Logger logger("kelmotra_run.collectd_data");
  CollectdData found;
  found.configuration = read_collectd_config(settings.collectd_config);
  for (const std::string& warning : found.configuration.warnings) logger.warning(warning);
  found.host = choose_host_data(settings, found.configuration, system_host_name(),
                                canonical_host_name, is_folder);
  // Folder names come from collectd's configuration: shown in the printable form.
  const std::string owner =
      found.host.owner == DataOwner::ThisMachine
          ? ""
          : "; another host's data, held by this machine " + found.host.machine;
  logger.info(printable("host data directory " + found.host.directory +
                        " (data root: " + found.host.root_origin +
                        "; host folder: " + found.host.host_origin + owner + ")"));
  return found;
}

}  // namespace kelmotra
