#include "app/collectd_data_setup.h"

#include <sys/stat.h>

#include "collectd/canonical_host_name.h"
#include "collectd/collectd_config.h"
#include "collectd/collectd_defines.h"
#include "collectd/host_data_choice.h"
#include "base/logger.h"
#include "settings/config.h"

namespace kelmotra {
namespace {

bool is_folder(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

void set_up_collectd_data(const std::string& settings_path) {
  Logger logger("kelmotra_run.collectd_data");
  Collectd::Configuration = read_collectd_config(CONFIG.collectd_config);
  for (const std::string& warning : Collectd::Configuration.warnings) logger.warning(warning);
  const HostDataSettings settings{CONFIG.data_directory, CONFIG.host, settings_path,
                                  CONFIG.collectd_config};
  const HostData data = choose_host_data(settings, Collectd::Configuration,
                                         Collectd::system_host_name(), canonical_host_name,
                                         is_folder);
  Collectd::DataDirectory = data.data_root;
  Collectd::HostName = data.host;
  logger.info("host data directory " + data.directory + " (data root: " + data.root_origin +
              "; host folder: " + data.host_origin + ")");
}

}  // namespace kelmotra
