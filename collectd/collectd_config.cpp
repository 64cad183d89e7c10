#include "collectd/collectd_config.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <wordexp.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/failure.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "collectd/collectd_config_syntax.h"

namespace kelmotra {
namespace {

// collectd stops following Include lines (and folders) this deep, which also
// ends loops.
constexpr int kMaxIncludeDepth = 8;
// What one read takes in at most: collectd's own files are a few kilobytes each
// and a few dozen in all, so these bounds only stop what is not a configuration.
constexpr size_t kMaxFileBytes = size_t{256} * 1024;
constexpr size_t kMaxTotalBytes = size_t{1024} * 1024;
constexpr size_t kMaxPaths = 4096;  // files and folders opened, and names listed

using Item = CollectdItem;
using Value = CollectdValue;

bool equals_ignoring_case(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

// The values as collectd hands them to a simple plugin or global option:
// texts as they are, numbers and flags as written, joined by blanks.
std::string value_text(const Item& item) {
  std::string text;
  for (const Value& v : item.values) {
    if (!text.empty()) text += ' ';
    if (v.kind == Value::Kind::Flag) {
      text += v.flag ? "true" : "false";
    } else {
      text += v.text;
    }
  }
  return text;
}

bool is_true_text(const std::string& text) {
  return equals_ignoring_case(text, "true") || equals_ignoring_case(text, "yes") ||
         equals_ignoring_case(text, "on");
}

// Reads files and folders as collectd does, splicing each file's top-level
// Include lines and blocks in place; problems become warnings. Each file or
// folder is read at most once, and the whole read stays within the bounds above.
class Reader {
 public:
  explicit Reader(std::vector<std::string>& warnings) : warnings_(warnings) {}

  // Appends to `out` the items of what `path` names once expanded as the shell
  // would (wildcards, ~, no commands): a file, or every file under a folder in
  // name order.
  void read_generic(const std::string& path, const std::string& filter, int depth,
                    std::vector<Item>& out) {
    std::vector<std::string> paths;
    wordexp_t words{};
    if (::wordexp(path.c_str(), &words, WRDE_NOCMD) != 0) {
      warn("cannot expand the collectd configuration path " + path);
      return;
    }
    paths.reserve(std::min<size_t>(words.we_wordc, kMaxPaths));
    for (size_t i = 0; i < words.we_wordc && i < kMaxPaths; ++i) {
      paths.emplace_back(words.we_wordv[i]);
    }
    ::wordfree(&words);
    std::sort(paths.begin(), paths.end());
    for (const std::string& one : paths) read_path(one, filter, depth, false, out);
  }

  // Appends to `out` the items of the file or folder `path`, taken as it is
  // written; `depth` counts the Include lines and folders that led here.
  void read_path(const std::string& path, const std::string& filter, int depth,
                 bool missing_is_fine, std::vector<Item>& out) {
    if (stopped_) return;
    if (depth >= kMaxIncludeDepth) {
      warn("not including " + path + ": Include lines and folders nest deeper than " +
           std::to_string(kMaxIncludeDepth) + " levels");
      return;
    }
    // Looked at before it is opened: opening a device may already act on it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (!(missing_is_fine && errno == ENOENT)) {
        warn(system_error_text("cannot read collectd configuration " + path, errno));
      }
      return;
    }
    if (!S_ISDIR(st.st_mode) && !S_ISREG(st.st_mode)) {
      warn("not including " + path + ": neither a file nor a folder");
      return;
    }
    if (S_ISREG(st.st_mode) && !filter.empty() &&
        ::fnmatch(filter.c_str(), name_of(path).c_str(), 0) != 0) {
      return;
    }
    if (!take_paths(1, path)) return;
    UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat opened {};
    if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0) {
      warn(system_error_text("cannot read collectd configuration " + path, errno));
      return;
    }
    if (opened.st_dev != st.st_dev || opened.st_ino != st.st_ino) {
      warn("not including " + path + ": it changed while being read");
      return;
    }
    if (std::find(read_.begin(), read_.end(), std::pair{st.st_dev, st.st_ino}) != read_.end()) {
      warn("not including " + path + ": read already (a link or an Include loop leads back)");
      return;
    }
    read_.emplace_back(st.st_dev, st.st_ino);
    if (S_ISDIR(st.st_mode)) {
      read_folder(std::move(fd), path, filter, depth, out);
    } else {
      read_file(fd.get(), path, depth, out);
    }
  }

 private:
  // Every warning through the one printable form: paths and parser messages
  // quote the configuration's own bytes.
  void warn(const std::string& text) { warnings_.push_back(printable(text)); }

  // Counts `count` more paths or names toward kMaxPaths; false (with one
  // warning naming `path`, and nothing read from then on) past it.
  bool take_paths(size_t count, const std::string& path) {
    paths_ += count;
    if (paths_ <= kMaxPaths) return true;
    stop("not reading collectd configuration " + path + " and what follows: more than " +
         std::to_string(kMaxPaths) + " files, folders and folder entries in all");
    return false;
  }

  void stop(const std::string& warning) {
    warn(warning);
    stopped_ = true;
  }

  void read_folder(UniqueFd fd, const std::string& folder, const std::string& filter, int depth,
                   std::vector<Item>& out) {
    const UniqueDir dir(::fdopendir(fd.get()));
    if (!dir) {
      warn(system_error_text("cannot list collectd configuration folder " + folder, errno));
      return;
    }
    static_cast<void>(fd.release());  // handed over: the folder stream closes it
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (entry->d_name[0] == '.' || entry->d_name[0] == '\0') continue;  // hidden files too
      if (!take_paths(1, folder)) return;
      names.push_back(folder + "/" + entry->d_name);
    }
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) read_path(name, filter, depth + 1, false, out);
  }

  void read_file(int fd, const std::string& path, int depth, std::vector<Item>& out) {
    std::string text;
    if (const int err = read_all_or_errno(fd, kMaxFileBytes + 1, text); err != 0) {
      warn(system_error_text("cannot read collectd configuration " + path, err));
      return;
    }
    if (text.size() > kMaxFileBytes) {
      warn("not reading collectd configuration " + path + ": larger than " +
           std::to_string(kMaxFileBytes / 1024) + " KiB");
      return;
    }
    total_bytes_ += text.size();
    if (total_bytes_ > kMaxTotalBytes) {
      stop("not reading collectd configuration " + path + " and what follows: more than " +
           std::to_string(kMaxTotalBytes / 1024) + " KiB in all");
      return;
    }
    std::vector<Item> items;
    try {
      items = parse_collectd_config(text);
    } catch (const CollectdSyntaxError& e) {
      warn("cannot parse collectd configuration " + path + " line " + std::to_string(e.line) +
           ": " + e.what() + "; the file is ignored");
      return;
    }
    expand_includes(items, depth, out);
  }

  // Moves `items` to `out`, each top-level Include replaced by what it names.
  void expand_includes(std::vector<Item>& items, int depth, std::vector<Item>& out) {
    for (Item& item : items) {
      if (!equals_ignoring_case(item.key, "Include")) {
        out.push_back(std::move(item));
        continue;
      }
      if (item.values.size() != 1 || item.values[0].kind != Value::Kind::Text) {
        warn("collectd's Include needs exactly one quoted path; one is ignored");
        continue;
      }
      std::string filter;
      for (const Item& child : item.children) {
        if (equals_ignoring_case(child.key, "Filter")) filter = value_text(child);
      }
      std::string target = item.values[0].text;
      // collectd reads its configuration from the root folder it starts in.
      if (!target.empty() && target.front() != '/' && target.front() != '~') target = "/" + target;
      read_generic(target, filter, depth + 1, out);
    }
  }

  std::vector<std::string>& warnings_;
  std::vector<std::pair<dev_t, ino_t>> read_;  // every file and folder opened so far
  size_t paths_ = 0;                           // files, folders and names taken so far
  size_t total_bytes_ = 0;                     // bytes of every file read so far
  bool stopped_ = false;                       // a bound of the whole read was reached
};

// The whole seconds, rounded up, that option `item` (named `name`) gives
// ("120", "7.5"); when it gives none within collectd_seconds_range, one
// warning and `fallback`.
long long seconds_of(const Item& item, const char* name, bool zero_allowed, long long fallback,
                     std::vector<std::string>& warnings) {
  if (item.values.size() == 1 && item.values[0].kind == Value::Kind::Number) {
    const std::string& text = item.values[0].text;
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // Compared as a double first: a huge value has no integer form.
    if (end != text.c_str() && std::isfinite(value) && value >= 0 &&
        std::ceil(value) <= static_cast<double>(kMaxCollectdSeconds)) {
      const auto seconds = static_cast<long long>(std::ceil(value));
      if (collectd_seconds_range(seconds, zero_allowed)) return seconds;
    }
  }
  warnings.push_back(printable("ignoring collectd's " + std::string(name) + " " + value_text(item) +
                               ": outside " + (zero_allowed ? "0 <= " : "0 < ") +
                               "x <= " + std::to_string(kMaxCollectdSeconds) +
                               " seconds; the default is used"));
  return fallback;
}

bool names_plugin(const Item& item, const char* plugin) {
  return !item.values.empty() && equals_ignoring_case(item.values[0].text, plugin);
}

// Marks the plugins this configuration loads that the run cares about.
void note_loaded(CollectdConfig& config, const std::string& plugin) {
  std::string lower = plugin;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  if (std::find(config.loaded_plugins.begin(), config.loaded_plugins.end(), lower) ==
      config.loaded_plugins.end()) {
    config.loaded_plugins.push_back(lower);
  }
  if (equals_ignoring_case(plugin, "rrdtool")) config.rrdtool_loaded = true;
  if (equals_ignoring_case(plugin, "rrdcached")) config.rrdcached_loaded = true;
  if (equals_ignoring_case(plugin, "unixsock")) config.unixsock_loaded = true;
}

// The options of one <Plugin name> block that the run reads.
void read_plugin_block(CollectdConfig& config, const Item& block) {
  for (const Item& option : block.children) {
    const std::string text = value_text(option);
    if (names_plugin(block, "rrdtool")) {
      if (equals_ignoring_case(option.key, "DataDir")) config.rrdtool_data_dir = text;
      if (equals_ignoring_case(option.key, "CacheTimeout")) {
        config.rrdtool_cache_timeout = seconds_of(option, "CacheTimeout", false,
                                                  config.rrdtool_cache_timeout, config.warnings);
      }
      if (equals_ignoring_case(option.key, "CacheFlush")) {
        config.rrdtool_cache_flush =
            seconds_of(option, "CacheFlush", true, config.rrdtool_cache_flush, config.warnings);
      }
      if (equals_ignoring_case(option.key, "RandomTimeout")) {
        config.rrdtool_random_timeout = seconds_of(option, "RandomTimeout", true,
                                                   config.rrdtool_random_timeout, config.warnings);
      }
    } else if (names_plugin(block, "rrdcached")) {
      if (equals_ignoring_case(option.key, "DaemonAddress")) config.rrdcached_daemon_address = text;
      if (equals_ignoring_case(option.key, "DataDir")) config.rrdcached_data_dir = text;
    } else if (names_plugin(block, "unixsock") && equals_ignoring_case(option.key, "SocketFile")) {
      config.unixsock_socket_file = text;
    }
  }
}

}  // namespace

CollectdConfig read_collectd_config(const std::string& path) {
  CollectdConfig config;
  Reader reader(config.warnings);
  std::vector<Item> items;
  reader.read_path(path, "", 0, true, items);
  config.read = !items.empty();
  bool auto_load = false;
  for (const Item& item : items) {
    if (equals_ignoring_case(item.key, "AutoLoadPlugin"))
      auto_load = is_true_text(value_text(item));
  }
  for (const Item& item : items) {
    if (equals_ignoring_case(item.key, "BaseDir")) {
      config.base_dir = value_text(item);
    } else if (equals_ignoring_case(item.key, "Hostname")) {
      config.hostname = value_text(item);
    } else if (equals_ignoring_case(item.key, "PIDFile")) {
      config.pid_file = value_text(item);
    } else if (equals_ignoring_case(item.key, "FQDNLookup")) {
      config.fqdn_lookup = is_true_text(value_text(item));
    } else if (equals_ignoring_case(item.key, "Interval")) {
      config.interval = seconds_of(item, "Interval", false, config.interval, config.warnings);
    } else if (equals_ignoring_case(item.key, "LoadPlugin") && !item.values.empty()) {
      note_loaded(config, item.values[0].text);
      if (names_plugin(item, "rrdtool")) {
        for (const Item& option : item.children) {
          if (equals_ignoring_case(option.key, "Interval")) {
            config.rrdtool_interval = seconds_of(option, "Interval of the rrdtool plugin", false,
                                                 config.rrdtool_interval, config.warnings);
          }
        }
      }
    } else if (equals_ignoring_case(item.key, "Plugin") && item.is_block) {
      if (auto_load && !item.values.empty()) note_loaded(config, item.values[0].text);
      read_plugin_block(config, item);
    }
  }
  return config;
}

}  // namespace kelmotra
