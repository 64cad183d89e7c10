#include "settings/config.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <toml++/toml.h>
#include <vector>

#include "base/logger.h"
#include "base/extended_regex.h"
#include "base/folder_entries.h"
#include "base/failure.h"
#include "settings/settings_file.h"

namespace kelmotra {

namespace {

std::string trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return "";
  size_t e = text.find_last_not_of(" \t\r\n");
  return text.substr(b, e - b + 1);
}

// The raw text after "zip_password =" on any line of the file, so that a parser
// message quoting it can be withheld.
std::vector<std::string> password_fragments(const std::string& source) {
  std::vector<std::string> fragments;
  std::istringstream lines(source);
  std::string line;
  while (std::getline(lines, line)) {
    std::string t = trim(line);
    if (t.rfind("zip_password", 0) != 0) continue;
    size_t eq = t.find('=');
    std::string value = eq == std::string::npos ? t.substr(12) : t.substr(eq + 1);
    value = trim(value);
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.erase(0, 1);
    if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.pop_back();
    if (!value.empty()) fragments.push_back(value);
  }
  return fragments;
}

bool line_is_password(const std::string& source, long line_number) {
  std::istringstream lines(source);
  std::string line;
  for (long n = 1; std::getline(lines, line); ++n) {
    if (n == line_number) return trim(line).rfind("zip_password", 0) == 0;
  }
  return false;
}

class Checker {
 public:
  Checker(const std::string& path, const toml::table& table) : path_(path), table_(table) {}

  [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
    throw Failure("settings file " + path_ + ": " + key + ": " + problem);
  }

  // A text value at `key` (dotted path); required or left at `fallback`.
  std::string text(const std::string& key, bool required, const std::string& fallback) const {
    auto node = table_.at_path(key);
    if (!node) {
      if (required) fail(key, "missing (required)");
      return fallback;
    }
    if (!node.is_string()) fail(key, "must be a quoted string");
    return std::string(*node.value<std::string_view>());
  }

  // A boolean value at `key`, or `fallback` when the key is absent.
  bool flag(const std::string& key, bool fallback) const {
    auto node = table_.at_path(key);
    if (!node) return fallback;
    if (!node.is_boolean()) fail(key, "must be true or false");
    return *node.value<bool>();
  }

  void require_table(const std::string& key) const {
    auto node = table_.at_path(key);
    if (!node) fail("[" + key + "]", "missing (required table)");
    if (!node.is_table()) fail(key, "must be a table [" + key + "]");
  }

 private:
  std::string path_;
  const toml::table& table_;
};

void check_absolute_folder(const Checker& check, const std::string& key, const std::string& value) {
  if (value.empty() || value.front() != '/') check.fail(key, "must be an absolute path");
  // "/..", "/opt/.." and "//" name the root folder as well.
  if (std::filesystem::path(value).lexically_normal() == "/") {
    check.fail(key, "must not be the root folder /");
  }
}

// Every key a settings file may hold: top-level keys, the company table, and
// "company_info.{key}" inside it. Any other key is a mistake (a typo would
// silently keep a default) and is refused.
constexpr const char* kKnownKeys[] = {
    "work_path",
    "logo_path",
    "data_directory",
    "zip_password",
    "zip_encryption",
    "pdf_converter",
    "collectd_config",
    "host",
    "disk_name_pattern",
    "graph_jobs",
    "flush_collectd",
    "company_info",
    "company_info.name",
    "company_info.address",
    "company_info.contact",
    "company_info.email",
};

bool known_key(const std::string& key) {
  for (const char* known : kKnownKeys) {
    if (key == known) return true;
  }
  return false;
}

// C0 controls, DEL, and the C1 controls U+0080..U+009F (UTF-8 C2 80..C2 9F).
bool holds_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f) return true;
    if (c == 0xc2 && i + 1 < text.size()) {
      auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9f) return true;
    }
  }
  return false;
}

// Refuses unknown keys, and control characters (a NUL would cut a value short
// where C strings take over) in every string, naming the key, never the value.
void check_node(const Checker& check, const std::string& key, const toml::node& node) {
  if (const toml::table* table = node.as_table()) {
    for (const auto& [name, child] : *table) {
      const std::string child_key = key.empty() ? std::string(name.str()) : key + "." + std::string(name.str());
      if (!known_key(child_key)) check.fail(printable(child_key), "unknown key");
      check_node(check, child_key, child);
    }
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& element : *array) check_node(check, key, element);
  } else if (const auto* text = node.as_string()) {
    if (holds_control_character(text->get())) check.fail(key, "holds a control character");
  }
}

bool is_absolute(const std::string& path) { return !path.empty() && path.front() == '/'; }

bool is_folder_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

// The value that the shipped example file carries in place of a real password.
constexpr const char* kExamplePassword = "CHANGE-ME";

// The most graph workers a settings file may ask for.
constexpr long kMaxGraphJobs = 64;

// graph_jobs: a whole number from 1 to kMaxGraphJobs, else the default.
int graph_jobs_setting(const Checker& check, const toml::table& table, int fallback) {
  auto node = table.at_path("graph_jobs");
  if (!node) return fallback;
  auto value = node.value_exact<int64_t>();
  if (!value || *value < 1 || *value > kMaxGraphJobs) {
    check.fail("graph_jobs", "must be a whole number from 1 to " + std::to_string(kMaxGraphJobs));
  }
  return static_cast<int>(*value);
}

}  // namespace

int default_graph_jobs() {
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  return online < 1 ? 1 : online > 8 ? 8 : static_cast<int>(online);
}

std::string config_file_path() {
  const char* env = std::getenv("KELMOTRA_CONFIG");
  if (env && *env) return env;
  return "/etc/kelmotra/kelmotra.toml";
}

Config load_config(const std::string& path) {
  const SettingsText file = read_settings_file(path);
  const std::string& source = file.bytes;

  toml::table table;
  try {
    table = toml::parse(source, path);
  } catch (const toml::parse_error& e) {
    long line = static_cast<long>(e.source().begin.line);
    std::string where = path + ":" + std::to_string(line) + ":" +
                        std::to_string(e.source().begin.column);
    std::string description(e.description());
    bool withhold = line_is_password(source, line);
    for (const std::string& fragment : password_fragments(source)) {
      if (description.find(fragment) != std::string::npos) withhold = true;
    }
    throw Failure("settings file " + where + ": syntax error" +
                  (withhold ? std::string(" in the zip_password line") : ": " + description));
  }

  Checker check(path, table);
  check_node(check, "", table);
  Config config;
  config.work_path = check.text("work_path", false, config.work_path);
  check_absolute_folder(check, "work_path", config.work_path);
  config.logo_path = check.text("logo_path", false, config.logo_path);
  config.data_directory = check.text("data_directory", false, config.data_directory);
  if (table.at_path("data_directory") && !is_absolute(config.data_directory)) {
    check.fail("data_directory", "must be an absolute path");
  }
  config.collectd_config = check.text("collectd_config", false, config.collectd_config);
  if (!is_absolute(config.collectd_config)) check.fail("collectd_config", "must be an absolute path");
  config.host = check.text("host", false, config.host);
  if (table.at_path("host") && !is_folder_name(config.host)) {
    check.fail("host", "must be a folder name: not empty, no \"/\", not \".\" or \"..\"");
  }
  config.disk_name_pattern = check.text("disk_name_pattern", false, config.disk_name_pattern);
  try {
    config.disk_names = std::make_shared<const ExtendedRegex>(config.disk_name_pattern);
  } catch (const std::invalid_argument& e) {
    check.fail("disk_name_pattern", std::string("not a POSIX extended regular expression: ") +
                                        e.what());
  }

  check.require_table("company_info");
  config.company_info.name = check.text("company_info.name", true, "");
  config.company_info.address = check.text("company_info.address", true, "");
  config.company_info.contact = check.text("company_info.contact", true, "");
  config.company_info.email = check.text("company_info.email", true, "");

  auto password = table.at_path("zip_password");
  if (!password) check.fail("zip_password", "missing (required)");
  if (!password.is_string()) check.fail("zip_password", "must be a quoted string of digits");
  config.zip_password = std::string(*password.value<std::string_view>());
  if (config.zip_password.empty()) check.fail("zip_password", "must not be empty");
  if (config.zip_password == kExamplePassword) {
    check.fail("zip_password", "still the example's placeholder; set the archive password");
  }
  for (char c : config.zip_password) {
    if (c < '0' || c > '9') check.fail("zip_password", "must hold decimal digits only");
  }

  const std::string encryption = check.text("zip_encryption", false, "pkware");
  if (encryption == "pkware") {
    config.zip_encryption = ZipEncryption::TraditionalPkware;
  } else if (encryption == "aes256") {
    config.zip_encryption = ZipEncryption::Aes256;
  } else {
    check.fail("zip_encryption", "must be \"pkware\" or \"aes256\"");
  }

  const std::string converter = check.text("pdf_converter", false, "native");
  if (converter == "native") {
    config.pdf_converter = PdfConverter::Native;
  } else if (converter == "wkhtmltopdf") {
    config.pdf_converter = PdfConverter::Wkhtmltopdf;
  } else {
    check.fail("pdf_converter", "must be \"native\" or \"wkhtmltopdf\"");
  }
  config.graph_jobs = graph_jobs_setting(check, table, config.graph_jobs);
  config.flush_collectd = check.flag("flush_collectd", config.flush_collectd);
  if (file.readable_by_others) {
    Logger("config.load_config")
        .warning("settings file " + path +
                 " is readable by others and holds the archive password; chmod 600 " + path);
  }
  return config;
}

}  // namespace kelmotra
