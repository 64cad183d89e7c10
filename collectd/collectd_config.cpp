#include "collectd/collectd_config.h"

#include <dirent.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <wordexp.h>

#include <algorithm>
#include <cerrno>
#include <utility>

#include "collectd/collectd_config_syntax.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/paths.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// collectd stops following Include lines this deep, which also ends loops.
constexpr int kMaxIncludeDepth = 8;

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
// Include lines and blocks in place; problems become warnings.
class Reader {
 public:
  explicit Reader(std::vector<std::string>& warnings) : warnings_(warnings) {}

  // The items of what `path` names once expanded as the shell would (wildcards,
  // ~, no commands): a file, or every file under a folder in name order.
  std::vector<Item> read_generic(const std::string& path, const std::string& filter, int depth) {
    if (depth >= kMaxIncludeDepth) {
      warn("not including " + path + ": Include lines nest deeper than " +
           std::to_string(kMaxIncludeDepth) + " levels");
      return {};
    }
    std::vector<std::string> paths;
    wordexp_t words{};
    if (::wordexp(path.c_str(), &words, WRDE_NOCMD) != 0) {
      warn("cannot expand the collectd configuration path " + path);
      return {};
    }
    paths.reserve(words.we_wordc);
    for (size_t i = 0; i < words.we_wordc; ++i) paths.emplace_back(words.we_wordv[i]);
    ::wordfree(&words);
    std::sort(paths.begin(), paths.end());
    std::vector<Item> items;
    for (const std::string& one : paths) {
      for (Item& item : read_path(one, filter, depth, false)) items.push_back(std::move(item));
    }
    return items;
  }

  // The items of the file or folder `path`, taken as it is written.
  std::vector<Item> read_path(const std::string& path, const std::string& filter, int depth,
                              bool missing_is_fine) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
      if (!(missing_is_fine && errno == ENOENT)) {
        warn(system_error_text("cannot read collectd configuration " + path, errno));
      }
      return {};
    }
    if (S_ISDIR(st.st_mode)) return read_folder(path, filter, depth);
    if (S_ISREG(st.st_mode)) return read_file(path, filter, depth);
    warn("not including " + path + ": neither a file nor a folder");
    return {};
  }

 private:
  void warn(const std::string& text) { warnings_.push_back(text); }

  std::vector<Item> read_folder(const std::string& folder, const std::string& filter, int depth) {
    const UniqueDir dir(::opendir(folder.c_str()));
    if (!dir) {
      warn(system_error_text("cannot list collectd configuration folder " + folder, errno));
      return {};
    }
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir.get())) {
      if (entry->d_name[0] == '.' || entry->d_name[0] == '\0') continue;  // hidden files too
      names.push_back(folder + "/" + entry->d_name);
    }
    std::sort(names.begin(), names.end());
    std::vector<Item> items;
    for (const std::string& name : names) {
      for (Item& item : read_path(name, filter, depth, false)) items.push_back(std::move(item));
    }
    return items;
  }

  std::vector<Item> read_file(const std::string& path, const std::string& filter, int depth) {
    if (!filter.empty()) {
      if (::fnmatch(filter.c_str(), name_of(path).c_str(), 0) != 0) return {};
    }
    std::vector<Item> items;
    try {
      items = parse_collectd_config(kelmotra::read_file(path, "collectd configuration " + path));
    } catch (const Failure& e) {
      warn(e.what());
      return {};
    } catch (const CollectdSyntaxError& e) {
      warn("cannot parse collectd configuration " + path + " line " + std::to_string(e.line) +
           ": " + e.what() + "; the file is ignored");
      return {};
    }
    return expand_includes(std::move(items), depth);
  }

  // Replaces each top-level Include by what it names.
  std::vector<Item> expand_includes(std::vector<Item> items, int depth) {
    std::vector<Item> out;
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
      for (Item& included : read_generic(target, filter, depth + 1)) {
        out.push_back(std::move(included));
      }
    }
    return out;
  }

  std::vector<std::string>& warnings_;
};

bool names_plugin(const Item& item, const char* plugin) {
  return !item.values.empty() && equals_ignoring_case(item.values[0].text, plugin);
}

// Marks the plugins this configuration loads that the run cares about.
void note_loaded(CollectdConfig& config, const std::string& plugin) {
  if (equals_ignoring_case(plugin, "rrdtool")) config.rrdtool_loaded = true;
  if (equals_ignoring_case(plugin, "rrdcached")) config.rrdcached_loaded = true;
  if (equals_ignoring_case(plugin, "unixsock")) config.unixsock_loaded = true;
}

// The options of one <Plugin name> block that the run reads.
void read_plugin_block(CollectdConfig& config, const Item& block) {
  for (const Item& option : block.children) {
    const std::string text = value_text(option);
    if (names_plugin(block, "rrdtool") && equals_ignoring_case(option.key, "DataDir")) {
      config.rrdtool_data_dir = text;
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
  const std::vector<Item> items = reader.read_path(path, "", 0, true);
  for (const Item& item : items) {
    if (equals_ignoring_case(item.key, "BaseDir")) {
      config.base_dir = value_text(item);
    } else if (equals_ignoring_case(item.key, "Hostname")) {
      config.hostname = value_text(item);
    } else if (equals_ignoring_case(item.key, "FQDNLookup")) {
      config.fqdn_lookup = is_true_text(value_text(item));
    } else if (equals_ignoring_case(item.key, "LoadPlugin") && !item.values.empty()) {
      note_loaded(config, item.values[0].text);
    } else if (equals_ignoring_case(item.key, "Plugin") && item.is_block) {
      read_plugin_block(config, item);
    }
  }
  return config;
}

}  // namespace kelmotra
