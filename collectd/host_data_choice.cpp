#include "collectd/host_data_choice.h"

#include "base/failure.h"
#include "base/printable.h"
#include "settings/folder_name.h"

namespace kelmotra {
namespace {

// collectd's BaseDir when its configuration names none (Debian's build).
constexpr const char* kDefaultDataRoot = "/var/lib/collectd";

std::string without_trailing_slashes(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct Root {
  std::string path;
  std::string origin;
};

// Why a DataDir named in collectd's configuration is not the data root, or "".
std::string unused_data_dirs(const CollectdConfig& collectd) {
  std::string note;
  if (!collectd.rrdtool_loaded && !collectd.rrdtool_data_dir.empty()) {
    note += "; the rrdtool DataDir there is not used: the rrdtool plugin is not loaded";
  }
  if (!collectd.rrdtool_loaded && collectd.rrdcached_loaded &&
      !collectd.rrdcached_data_dir.empty() && collectd.rrdcached_data_dir.front() != '/') {
    note +=
        "; the rrdcached DataDir there is not used: a relative one is relative to rrdcached's own "
        "folder";
  }
  return note;
}

// The data root and the words saying which setting, or which loaded plugin, chose it.
Root choose_root(const HostDataSettings& settings, const CollectdConfig& collectd) {
  const std::string in_collectd = " in " + settings.collectd_config;
  if (!settings.data_directory.empty()) {
    return {settings.data_directory, "data_directory in " + settings.settings_path};
  }
  const std::string base = collectd.base_dir.empty() ? kDefaultDataRoot : collectd.base_dir;
  // The rrdtool plugin writes the files itself when it is loaded: its DataDir, a
  // relative one under BaseDir (collectd's working folder), or BaseDir itself.
  const std::string& data_dir = collectd.rrdtool_data_dir;
  if (collectd.rrdtool_loaded && !data_dir.empty() && data_dir.front() == '/') {
    return {data_dir,
            "collectd's rrdtool DataDir" + in_collectd + " (the rrdtool plugin is loaded)"};
  }
  if (collectd.rrdtool_loaded && !data_dir.empty()) {
    return {without_trailing_slashes(base) + "/" + data_dir,
            "collectd's rrdtool DataDir \"" + data_dir + "\"" + in_collectd + ", under BaseDir " +
                base + " (the rrdtool plugin is loaded)"};
  }
  if (collectd.rrdtool_loaded) {
    return {base, (collectd.base_dir.empty() ? "the default BaseDir " + base + ", as"
                                             : "collectd's BaseDir" + in_collectd + ", as") +
                      " the rrdtool plugin is loaded and names no DataDir" + in_collectd};
  }
  // Only rrdcached writes: the daemon's files, when named absolutely (a relative
  // one is relative to rrdcached's own working folder, unknown here).
  const std::string& cached_dir = collectd.rrdcached_data_dir;
  if (collectd.rrdcached_loaded && !cached_dir.empty() && cached_dir.front() == '/') {
    return {cached_dir, "collectd's rrdcached DataDir" + in_collectd +
                            " (the rrdcached plugin is loaded, the rrdtool plugin is not)"};
  }
  const std::string unused = unused_data_dirs(collectd);
  if (!collectd.base_dir.empty()) {
    return {collectd.base_dir, "collectd's BaseDir" + in_collectd +
                                   " (no loaded plugin names a DataDir" + unused + ")"};
  }
  return {kDefaultDataRoot,
          "the default; no data_directory, and no DataDir of a loaded plugin or "
          "BaseDir" +
              in_collectd + unused};
}

struct Candidate {
  std::string host;
  std::string origin;
};

}  // namespace

DataRoot choose_data_root(const HostDataSettings& settings, const CollectdConfig& collectd) {
  const Root root = choose_root(settings, collectd);
  return {without_trailing_slashes(root.path), root.origin};
}

HostData choose_host_data(const HostDataSettings& settings, const CollectdConfig& collectd,
                          const std::string& host_name, const CanonicalNameLookup& canonical_name,
                          const std::function<bool(const std::string&)>& is_folder) {
  const Root root = choose_root(settings, collectd);
  const std::string data_root = without_trailing_slashes(root.path);
  std::vector<Candidate> tried;
  // Tries `host` unless it is empty or already tried; true when its folder exists.
  // A name that is no single folder's name ("..", "a/b") is refused as the host
  // setting is: it would lead out of the data root.
  auto found = [&](const std::string& host, const std::string& origin) {
    if (host.empty()) return false;
    for (const Candidate& c : tried) {
      if (c.host == host) return false;
    }
    if (const std::string problem = folder_name_problem(host); !problem.empty()) {
      throw Failure("cannot use the host folder \"" + printable(host) + "\" (" + origin +
                    "): " + problem + "; set host in " + settings.settings_path);
    }
    tried.push_back({host, origin});
    return is_folder(data_root + "/" + host);
  };
  const std::string in_collectd = " in " + settings.collectd_config;
  bool any = false;
  if (!settings.host.empty()) {
    any = found(settings.host, "host in " + settings.settings_path);
  } else {
    any = found(collectd.hostname, "collectd's Hostname" + in_collectd);
    if (!any && collectd.fqdn_lookup) {
      const std::string canonical = canonical_name(host_name);
      // A name that is its own canonical name is tried once, as the host name.
      if (canonical != host_name) {
        any = found(canonical,
                    "the canonical name of " + host_name + ", as FQDNLookup is on" + in_collectd);
      }
    }
    if (!any) any = found(host_name, "the host name");
  }
  if (any) {
    const Candidate& chosen = tried.back();
    // A host setting is this machine's folder when it is one of the names
    // collectd gives this machine; the resolver is asked only when it is neither
    // of the names known without it.
    const std::string& named = settings.host;
    const bool this_machine = named.empty() || named == collectd.hostname || named == host_name ||
                              named == canonical_name(host_name);
    return {
        data_root,   chosen.host,   data_root + "/" + chosen.host,
        root.origin, chosen.origin, this_machine ? DataOwner::ThisMachine : DataOwner::OtherHost,
        host_name};
  }
  std::string message = "no collectd data for this host: tried";
  for (size_t i = 0; i < tried.size(); ++i) {
    message +=
        (i == 0 ? " " : ", ") + data_root + "/" + tried[i].host + " (" + tried[i].origin + ")";
  }
  if (tried.empty()) message += " no host folder (the host name is empty)";
  message += "; the data root " + data_root + " is " + root.origin +
             "; set host or data_directory in " + settings.settings_path;
  throw Failure(message);
}

}  // namespace kelmotra
