#include "settings/config.h"

#include <toml++/toml.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "base/extended_regex.h"
#include "base/failure.h"
#include "base/logger.h"
#include "base/printable.h"
#include "base/secret_text.h"
#include "settings/folder_name.h"
#include "settings/settings_file.h"

namespace kelmotra {

namespace {

// Throws the one-line refusal of the settings file `path` at `key`.
[[noreturn]] void fail(const std::string& path, const std::string& key,
                       const std::string& problem) {
  throw Failure("settings file " + path + ": " + key + ": " + problem);
}

// True for a path that starts at the root folder.
bool is_absolute(std::string_view path) { return !path.empty() && path.front() == '/'; }

// The value that the shipped example file carries in place of a real password.
constexpr std::string_view kExamplePassword = "CHANGE-ME";

// What is wrong with the archive password `text`, or "".
std::string password_problem(std::string_view text) {
  if (text.empty()) return "must not be empty";
  if (text == kExamplePassword) return "still the example's placeholder; set the archive password";
  for (char c : text) {
    if (c < '0' || c > '9') return "must hold decimal digits only";
  }
  return "";
}

// How a setting is written in the file.
enum Kind : std::uint8_t {
  kText,      // a quoted string
  kFlag,      // true or false
  kInteger,   // a whole number
  kTable,     // a [table] whose keys are the settings "{table}.{key}"
  kTextList,  // an array of quoted strings
};

// What a value the file gives must be, beyond its kind.
enum Rule : std::uint8_t {
  kAny,
  kAbsoluteFolder,  // an absolute path that does not name the root folder
  kAbsolutePath,
  kFolderName,     // one folder's name: not empty, no "/", not "." or ".."
  kExtendedRegex,  // a POSIX extended regular expression
  kPassword,       // decimal digits, not the example's placeholder
  kOneOf,          // one of the setting's words
  kRange,          // a whole number within the setting's bounds
  kHostList,       // 1 to kMaxFleetHosts names, or "*" alone
};

// A word a setting accepts and the enum value it names.
struct Word {
  template <typename Enum>
  constexpr Word(const char* word, Enum named) : text(word), value(static_cast<int>(named)) {}
  const char* text;
  int value;  // the enum value as int
};

// A rule with what it needs: the words of kOneOf, the bounds of kRange.
struct Check {
  constexpr Check(Rule plain) : rule(plain) {}  // implicit: a plain rule in the table
  Rule rule;
  std::span<const Word> words = {};
  int64_t lowest = 0;
  int64_t highest = 0;
};

// The rule that a value is one of `words`.
constexpr Check one_of(std::span<const Word> words) {
  Check check(kOneOf);
  check.words = words;
  return check;
}

// The rule that a whole number lies from `lowest` to `highest`.
constexpr Check range(int64_t lowest, int64_t highest) {
  Check check(kRange);
  check.lowest = lowest;
  check.highest = highest;
  return check;
}

// A value the file gives, as its kind reads it and its check completes it.
struct Value {
  std::string_view text;                            // kText: a view into the parsed table
  bool flag = false;                                // kFlag
  int64_t number = 0;                               // kInteger
  int word = 0;                                     // kOneOf: the enum value of the word given
  std::shared_ptr<const ExtendedRegex> expression;  // kExtendedRegex: the text compiled
  std::vector<std::string> texts;                   // kTextList
};

// Puts a checked value into the run's settings.
using Store = void (*)(Config& config, const Value& value);

// The member `field` of `config`; the company's members are inside company_info.
template <typename T>
T& member(Config& config, T Config::*field) {
  return config.*field;
}
template <typename T>
T& member(Config& config, T CompanyInfo::*field) {
  return config.company_info.*field;
}
template <typename T>
T& member(Config& config, T Thresholds::*field) {
  return config.thresholds.*field;
}

// Each member type and the part of a Value it takes.
void assign(std::string& target, const Value& value) { target = value.text; }
void assign(SecretText& target, const Value& value) { target = SecretText(value.text); }
void assign(bool& target, const Value& value) { target = value.flag; }
void assign(int& target, const Value& value) { target = static_cast<int>(value.number); }
void assign(std::vector<std::string>& target, const Value& value) { target = value.texts; }
template <typename Enum>
requires std::is_enum_v<Enum>
void assign(Enum& target, const Value& value) { target = static_cast<Enum>(value.word); }

// Stores a checked value in the Config (or CompanyInfo) member `Field`.
template <auto Field>
void to(Config& config, const Value& value) {
  assign(member(config, Field), value);
}

// Stores disk_name_pattern as written (the reasons for empty sections quote it)
// and its compiled expression.
void to_disk_names(Config& config, const Value& value) {
  config.disk_name_pattern = value.text;
  config.disk_names = value.expression;
}

// One setting a file may hold.
struct Setting {
  const char* key;  // dotted inside a table: "company_info.name"
  bool required;
  Kind kind;
  Check check;  // applied to a value the file gives; the defaults are known good
  Store store;  // where the value goes; nullptr for a table
};

// Setting::required, as the table reads.
constexpr bool kRequired = true;
constexpr bool kOptional = false;

// The words of zip_encryption and pdf_converter.
constexpr Word kEncryptions[] = {{"pkware", ZipEncryption::TraditionalPkware},
                                 {"aes256", ZipEncryption::Aes256}};
constexpr Word kConverters[] = {{"native", PdfConverter::Native},
                                {"wkhtmltopdf", PdfConverter::Wkhtmltopdf}};

// Every setting a file may hold, in the order they are checked: the first problem
// found is the one reported. Any other key is refused (a misspelt key would
// silently keep a default). A setting the file leaves out keeps Config's default.
// clang-format off
constexpr Setting kSettings[] = {
    // key                   required   kind      check                 where it goes
    {"work_path",            kOptional, kText,    kAbsoluteFolder,      to<&Config::work_path>},
    {"logo_path",            kOptional, kText,    kAny,                 to<&Config::logo_path>},
    {"data_directory",       kOptional, kText,    kAbsolutePath,        to<&Config::data_directory>},
    {"collectd_config",      kOptional, kText,    kAbsolutePath,        to<&Config::collectd_config>},
    {"host",                 kOptional, kText,    kFolderName,          to<&Config::host>},
    {"hosts",                kOptional, kTextList, kHostList,           to<&Config::hosts>},
    {"disk_name_pattern",    kOptional, kText,    kExtendedRegex,       to_disk_names},
    {"company_info",         kRequired, kTable,   kAny,                 nullptr},
    {"company_info.name",    kRequired, kText,    kAny,                 to<&CompanyInfo::name>},
    {"company_info.address", kRequired, kText,    kAny,                 to<&CompanyInfo::address>},
    {"company_info.contact", kRequired, kText,    kAny,                 to<&CompanyInfo::contact>},
    {"company_info.email",   kRequired, kText,    kAny,                 to<&CompanyInfo::email>},
    {"zip_password",         kRequired, kText,    kPassword,            to<&Config::zip_password>},
    {"zip_encryption",       kOptional, kText,    one_of(kEncryptions), to<&Config::zip_encryption>},
    {"pdf_converter",        kOptional, kText,    one_of(kConverters),  to<&Config::pdf_converter>},
    {"graph_jobs",           kOptional, kInteger, range(1, 64),         to<&Config::graph_jobs>},
    {"graph_timeout",        kOptional, kInteger, range(1, 3600),       to<&Config::graph_timeout>},
    {"flush_collectd",       kOptional, kFlag,    kAny,                 to<&Config::flush_collectd>},
    {"findings",             kOptional, kFlag,    kAny,                 to<&Config::findings>},
    {"thresholds",           kOptional, kTable,   kAny,                 nullptr},
    {"thresholds.df_warning_percent",            kOptional, kInteger, range(1, 100), to<&Thresholds::df_warning_percent>},
    {"thresholds.df_critical_percent",           kOptional, kInteger, range(1, 100), to<&Thresholds::df_critical_percent>},
    {"thresholds.df_full_days",                  kOptional, kInteger, range(1, 3650), to<&Thresholds::df_full_days>},
    {"thresholds.memory_warning_percent",        kOptional, kInteger, range(1, 100), to<&Thresholds::memory_warning_percent>},
    {"thresholds.memory_critical_percent",       kOptional, kInteger, range(1, 100), to<&Thresholds::memory_critical_percent>},
    {"thresholds.load_warning_percent",          kOptional, kInteger, range(1, 10000), to<&Thresholds::load_warning_percent>},
    {"thresholds.load_critical_percent",         kOptional, kInteger, range(1, 10000), to<&Thresholds::load_critical_percent>},
    {"thresholds.cpu_warning_percent",           kOptional, kInteger, range(1, 100), to<&Thresholds::cpu_warning_percent>},
    {"thresholds.cpu_critical_percent",          kOptional, kInteger, range(1, 100), to<&Thresholds::cpu_critical_percent>},
    {"thresholds.temperature_warning_celsius",   kOptional, kInteger, range(1, 200), to<&Thresholds::temperature_warning_celsius>},
    {"thresholds.temperature_critical_celsius",  kOptional, kInteger, range(1, 200), to<&Thresholds::temperature_critical_celsius>},
    {"thresholds.disk_temperature_warning_celsius", kOptional, kInteger, range(1, 200), to<&Thresholds::disk_temperature_warning_celsius>},
    {"thresholds.interface_error_ppm",           kOptional, kInteger, range(1, 1000000), to<&Thresholds::interface_error_ppm>},
    {"thresholds.conntrack_warning_percent",     kOptional, kInteger, range(1, 100), to<&Thresholds::conntrack_warning_percent>},
    {"thresholds.conntrack_critical_percent",    kOptional, kInteger, range(1, 100), to<&Thresholds::conntrack_critical_percent>},
    {"thresholds.file_handles_warning_percent",  kOptional, kInteger, range(1, 100), to<&Thresholds::file_handles_warning_percent>},
    {"thresholds.file_handles_critical_percent", kOptional, kInteger, range(1, 100), to<&Thresholds::file_handles_critical_percent>},
    {"thresholds.gap_minutes",                   kOptional, kInteger, range(1, 1440), to<&Thresholds::gap_minutes>},
    {"thresholds.coverage_warning_percent",      kOptional, kInteger, range(1, 100), to<&Thresholds::coverage_warning_percent>},
    {"thresholds.change_warning_points",         kOptional, kInteger, range(1, 100000), to<&Thresholds::change_warning_points>},
};
// clang-format on

// True when `key` (dotted inside a table) is a setting of kSettings.
bool known_key(const std::string& key) {
  for (const Setting& setting : kSettings) {
    if (key == setting.key) return true;
  }
  return false;
}

// True for a key made only of digits: it may be the archive password written
// where a key goes, so no message names it.
bool only_digits(std::string_view name) {
  return !name.empty() && name.find_first_not_of("0123456789") == std::string_view::npos;
}

// `key` (dotted inside a table) as a message shows it: each part between dots
// through the printable form, a part made only of digits withheld.
std::string shown_key(std::string_view key) {
  std::string shown;
  for (;;) {
    const size_t dot = key.find('.');
    const std::string_view part = key.substr(0, dot);
    shown += only_digits(part) ? std::string("(a key of digits)") : printable(std::string(part));
    if (dot == std::string_view::npos) return shown;
    shown += ".";
    key.remove_prefix(dot + 1);
  }
}

// Refuses unknown keys, and control characters (a NUL would cut a value short
// where C strings take over) in every string, naming the key, never the value.
void check_node(const std::string& path, const std::string& key, const toml::node& node) {
  if (const toml::table* table = node.as_table()) {
    for (const auto& [name, child] : *table) {
      const std::string child_key =
          key.empty() ? std::string(name.str()) : key + "." + std::string(name.str());
      if (!known_key(child_key)) fail(path, shown_key(child_key), "unknown key");
      check_node(path, child_key, child);
    }
  } else if (const toml::array* array = node.as_array()) {
    for (const toml::node& element : *array) check_node(path, key, element);
  } else if (const auto* text = node.as_string()) {
    if (holds_control_character(text->get())) {
      fail(path, shown_key(key), "holds a control character");
    }
  }
}

// The problem with a number outside the bounds of `check`.
std::string whole_number_from(const Check& check) {
  return "must be a whole number from " + std::to_string(check.lowest) + " to " +
         std::to_string(check.highest);
}

// The problem with a value of another kind than `setting` takes.
std::string must_be(const Setting& setting) {
  switch (setting.kind) {
    case kText:
      if (setting.check.rule == kPassword) return "must be a quoted string of digits";
      return "must be a quoted string";
    case kFlag:
      return "must be true or false";
    case kInteger:
      if (setting.check.rule == kRange) return whole_number_from(setting.check);
      return "must be a whole number";
    case kTable:
      return "must be a table [" + std::string(setting.key) + "]";
    case kTextList:
      return "must be an array of quoted strings";
  }
  return "";
}

// Sets `target` to `given`; false when nothing is given.
template <typename T>
bool take(const std::optional<T>& given, T& target) {
  if (!given) return false;
  target = *given;
  return true;
}

// Reads `node` as `kind` into `value`; false when it holds another kind (no
// conversions: 2.5 or "4" is no whole number).
bool read_value(toml::node_view<const toml::node> node, Kind kind, Value& value) {
  switch (kind) {
    case kText:
      return take(node.value_exact<std::string_view>(), value.text);
    case kFlag:
      return take(node.value_exact<bool>(), value.flag);
    case kInteger:
      return take(node.value_exact<int64_t>(), value.number);
    case kTable:
      return node.is_table();
    case kTextList: {
      const toml::array* array = node.as_array();
      if (array == nullptr) return false;
      for (const toml::node& element : *array) {
        const auto* text = element.as_string();
        if (text == nullptr) return false;
        value.texts.push_back(text->get());
      }
      return true;
    }
  }
  return false;
}

// Applies `check` to `value`, completing it (the word's enum value, the compiled
// expression); returns the problem, or "" when there is none.
std::string apply_check(const Check& check, Value& value) {
  switch (check.rule) {
    case kAny:
      return "";
    case kAbsoluteFolder:
      if (!is_absolute(value.text)) return "must be an absolute path";
      // "/..", "/opt/.." and "//" name the root folder as well.
      if (std::filesystem::path(value.text).lexically_normal() == "/") {
        return "must not be the root folder /";
      }
      return "";
    case kAbsolutePath:
      return is_absolute(value.text) ? "" : "must be an absolute path";
    case kFolderName:
      return folder_name_problem(value.text);
    case kExtendedRegex:
      try {
        value.expression = std::make_shared<const ExtendedRegex>(std::string(value.text));
      } catch (const RegexError& e) {
        return std::string("not a POSIX extended regular expression: ") + e.what();
      }
      return "";
    case kPassword:
      return password_problem(value.text);
    case kOneOf: {
      std::string choices;
      for (size_t i = 0; i < check.words.size(); ++i) {
        if (value.text == check.words[i].text) {
          value.word = check.words[i].value;
          return "";
        }
        if (i > 0) choices += i + 1 == check.words.size() ? " or " : ", ";
        choices += "\"" + std::string(check.words[i].text) + "\"";
      }
      return "must be " + choices;
    }
    case kRange:
      if (value.number >= check.lowest && value.number <= check.highest) return "";
      return whole_number_from(check);
    case kHostList:
      if (value.texts.empty()) return "must name at least one host folder, or be [\"*\"]";
      if (value.texts.size() > kMaxFleetHosts) {
        return "must name at most " + std::to_string(kMaxFleetHosts) + " host folders";
      }
      if (value.texts.size() > 1 &&
          std::find(value.texts.begin(), value.texts.end(), "*") != value.texts.end()) {
        return "\"*\" (every host folder) must stand alone";
      }
      return "";
  }
  return "";
}

// The [thresholds] limits that come in pairs: a warning line and the critical
// line above it.
struct LimitPair {
  const char* warning_key;
  int Thresholds::*warning;
  const char* critical_key;
  int Thresholds::*critical;
};
constexpr LimitPair kLimitPairs[] = {
    {"thresholds.df_warning_percent", &Thresholds::df_warning_percent,
     "thresholds.df_critical_percent", &Thresholds::df_critical_percent},
    {"thresholds.memory_warning_percent", &Thresholds::memory_warning_percent,
     "thresholds.memory_critical_percent", &Thresholds::memory_critical_percent},
    {"thresholds.load_warning_percent", &Thresholds::load_warning_percent,
     "thresholds.load_critical_percent", &Thresholds::load_critical_percent},
    {"thresholds.cpu_warning_percent", &Thresholds::cpu_warning_percent,
     "thresholds.cpu_critical_percent", &Thresholds::cpu_critical_percent},
    {"thresholds.temperature_warning_celsius", &Thresholds::temperature_warning_celsius,
     "thresholds.temperature_critical_celsius", &Thresholds::temperature_critical_celsius},
    {"thresholds.conntrack_warning_percent", &Thresholds::conntrack_warning_percent,
     "thresholds.conntrack_critical_percent", &Thresholds::conntrack_critical_percent},
    {"thresholds.file_handles_warning_percent", &Thresholds::file_handles_warning_percent,
     "thresholds.file_handles_critical_percent", &Thresholds::file_handles_critical_percent},
};

// Refuses a warning line above its critical line (as given or as defaulted),
// naming both keys: such limits would call a value critical but not worth a warning.
void check_limit_pairs(const std::string& path, const Thresholds& limits) {
  for (const LimitPair& pair : kLimitPairs) {
    const int warning = limits.*pair.warning;
    const int critical = limits.*pair.critical;
    if (warning > critical) {
      fail(path, pair.warning_key,
           "is " + std::to_string(warning) + ", above " + pair.critical_key + " (" +
               std::to_string(critical) + "); the warning line must not exceed the critical one");
    }
  }
}

// Reads, checks and stores `setting` from `table` into `config`.
void load_setting(const std::string& path, const toml::table& table, const Setting& setting,
                  Config& config) {
  const toml::node_view<const toml::node> node = table.at_path(setting.key);
  if (!node) {
    if (!setting.required) return;
    if (setting.kind == kTable) {
      fail(path, "[" + std::string(setting.key) + "]", "missing (required table)");
    }
    fail(path, setting.key, "missing (required)");
  }
  Value value;
  if (!read_value(node, setting.kind, value)) fail(path, setting.key, must_be(setting));
  const std::string problem = apply_check(setting.check, value);
  if (!problem.empty()) fail(path, setting.key, problem);
  if (setting.store != nullptr) setting.store(config, value);
}

// Zeroes the zip_password string of `table` in place when it goes out of scope,
// before the table frees it.
class PasswordNodeWipe {
 public:
  explicit PasswordNodeWipe(toml::table& table) : table_(table) {}
  ~PasswordNodeWipe() {
    if (toml::value<std::string>* password = table_.get_as<std::string>("zip_password")) {
      wipe_text(password->get());
    }
  }
  PasswordNodeWipe(const PasswordNodeWipe&) = delete;
  PasswordNodeWipe& operator=(const PasswordNodeWipe&) = delete;

 private:
  toml::table& table_;
};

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
  const std::string_view source = file.bytes.view();

  toml::table table;
  const PasswordNodeWipe wipe_password(table);
  try {
    // The parser reads each string into a buffer of its own, which it grows, reuses
    // and frees unwiped: those copies of the password are out of our reach. The
    // table's own copy is wiped by wipe_password.
    table = toml::parse(source, path);
  } catch (const toml::parse_error& e) {
    // The place only: the parser's text may quote whatever stands there, the
    // archive password however its key is written.
    throw Failure("settings file " + path + ":" + std::to_string(e.source().begin.line) + ":" +
                  std::to_string(e.source().begin.column) + ": syntax error");
  }

  check_node(path, "", table);
  Config config;
  for (const Setting& setting : kSettings) load_setting(path, table, setting, config);
  check_limit_pairs(path, config.thresholds);
  if (!config.hosts.empty() && !config.host.empty()) {
    fail(path, "hosts",
         "cannot be set with host: a fleet run reports the hosts listed, a run "
         "for one host the host set; leave one of them out");
  }
  if (file.readable_by_others) {
    Logger("config.load_config")
        .warning("settings file " + path +
                 " is readable by others and holds the archive password; chmod 600 " + path);
  }
  return config;
}

}  // namespace kelmotra
