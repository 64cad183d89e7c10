/*
 * Locates, reads and checks the TOML settings. load_config takes the whole file into memory,
 * parses it and then tests the values in turn through a Checker; the first problem ends the load
 * with a Failure, so no partly checked Config is returned. Optional keys fall back to the defaults
 * a new Config carries. The source text is kept beside the parsed table because a syntax error is
 * compared with the zip_password lines before the parser's description is shown.
 */
#include "run/config.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <toml++/toml.h>
#include <vector>

#include "run/failure.h"

namespace kelmotra {

// load_config returns a Config of its own and leaves this object as it is.
Config CONFIG;

namespace {

std::string trim(const std::string& text) {
  size_t b = text.find_first_not_of(" \t\r\n");
  // Blank text must leave here: substr throws when its start is npos.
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
    // Only the beginning of the trimmed line is compared, so indented lines count, and so do
    // longer keys that begin the same way.
    if (t.rfind("zip_password", 0) != 0) continue;
    size_t eq = t.find('=');
    // The 12 is the length of "zip_password", used when the line lacks its equals sign:
    // zip_password "4711 still gives 4711 once the blank and the quote are gone.
    std::string value = eq == std::string::npos ? t.substr(12) : t.substr(eq + 1);
    value = trim(value);
    // The two quotes are removed independently, since a line with a syntax error may have just one
    // of them.
    if (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.erase(0, 1);
    if (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.pop_back();
    // An empty fragment would be found in every description and withhold them all.
    if (!value.empty()) fragments.push_back(value);
  }
  return fragments;
}

// Lines are numbered from 1, as in the parser's positions; a number past the end gives false.
bool line_is_password(const std::string& source, long line_number) {
  std::istringstream lines(source);
  std::string line;
  for (long n = 1; std::getline(lines, line); ++n) {
    if (n == line_number) return trim(line).rfind("zip_password", 0) == 0;
  }
  return false;
}

// Looks up values by dotted path and names the key in each error. It holds a reference to the
// table, which must therefore outlive it.
class Checker {
 public:
  Checker(const std::string& path, const toml::table& table) : path_(path), table_(table) {}

  // Does not return, so code after a failed check can rely on the condition that was tested.
  [[noreturn]] void fail(const std::string& key, const std::string& problem) const {
    throw Failure("settings file " + path_ + ": " + key + ": " + problem);
  }

  // A text value at `key` (dotted path); required or left at `fallback`.
  std::string text(const std::string& key, bool required, const std::string& fallback) const {
    // The fallback stands in for a missing key only. An optional key of the wrong type still
    // fails, as with logo_path = 5.
    auto node = table_.at_path(key);
    if (!node) {
      if (required) fail(key, "missing (required)");
      return fallback;
    }
    if (!node.is_string()) fail(key, "must be a quoted string");
    return std::string(*node.value<std::string_view>());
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

// The whole file at `path`; a folder or any read error is reported with its reason.
std::string read_settings_file(const std::string& path) {
  // Opening a folder read-only succeeds; it is the first read that fails, with EISDIR, and that
  // reason is reported.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw Failure(system_error_text("cannot read settings file " + path, errno));
  std::string source;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      source.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      // Saved first because close may change errno. An interrupted read (EINTR) skips this branch
      // and is tried again.
      int err = errno;
      ::close(fd);
      throw Failure(system_error_text("cannot read settings file " + path, err));
    }
  }
  ::close(fd);
  return source;
}

// The value that the shipped example file carries in place of a real password.
constexpr const char* kExamplePassword = "CHANGE-ME";

}  // namespace

std::string config_file_path() {
  const char* env = std::getenv("KELMOTRA_CONFIG");
  // A variable that is set but empty counts as unset.
  if (env && *env) return env;
  return "/etc/kelmotra/kelmotra.toml";
}

Config load_config(const std::string& path) {
  const std::string source = read_settings_file(path);

  toml::table table;
  try {
    table = toml::parse(source, path);
  } catch (const toml::parse_error& e) {
    long line = static_cast<long>(e.source().begin.line);
    std::string where = path + ":" + std::to_string(line) + ":" +
                        std::to_string(e.source().begin.column);
    std::string description(e.description());
    bool withhold = line_is_password(source, line);
    // The description may quote the value even when the reported line is a different one, so its
    // text is searched too.
    for (const std::string& fragment : password_fragments(source)) {
      if (description.find(fragment) != std::string::npos) withhold = true;
    }
    throw Failure("settings file " + where + ": syntax error" +
                  (withhold ? std::string(" in the zip_password line") : ": " + description));
  }

  Checker check(path, table);
  Config config;
  config.work_path = check.text("work_path", false, config.work_path);
  check_absolute_folder(check, "work_path", config.work_path);
  config.logo_path = check.text("logo_path", false, config.logo_path);
  config.data_directory = check.text("data_directory", false, config.data_directory);
  if (config.data_directory.empty() || config.data_directory.front() != '/') {
    check.fail("data_directory", "must be an absolute path");
  }

  // Tested before the keys inside it, so that a missing table is reported as such and not as a
  // missing name.
  check.require_table("company_info");
  config.company_info.name = check.text("company_info.name", true, "");
  config.company_info.address = check.text("company_info.address", true, "");
  config.company_info.contact = check.text("company_info.contact", true, "");
  config.company_info.email = check.text("company_info.email", true, "");

  // Looked up without Checker::text so that the type error can ask for digits. The messages below
  // name the key but leave out the value.
  auto password = table.at_path("zip_password");
  if (!password) check.fail("zip_password", "missing (required)");
  if (!password.is_string()) check.fail("zip_password", "must be a quoted string of digits");
  config.zip_password = std::string(*password.value<std::string_view>());
  if (config.zip_password.empty()) check.fail("zip_password", "must not be empty");
  // The placeholder contains no digits, so it has to be caught before the digit loop to get its
  // own message.
  if (config.zip_password == kExamplePassword) {
    check.fail("zip_password", "still the example's placeholder; set the archive password");
  }
  for (char c : config.zip_password) {
    if (c < '0' || c > '9') check.fail("zip_password", "must hold decimal digits only");
  }

  config.zip_encryption = check.text("zip_encryption", false, config.zip_encryption);
  // The comparison is exact: "AES256" and an empty string are both refused.
  if (config.zip_encryption != "pkware" && config.zip_encryption != "aes256") {
    check.fail("zip_encryption", "must be \"pkware\" or \"aes256\"");
  }

  config.pdf_converter = check.text("pdf_converter", false, config.pdf_converter);
  if (config.pdf_converter != "native" && config.pdf_converter != "wkhtmltopdf") {
    check.fail("pdf_converter", "must be \"native\" or \"wkhtmltopdf\"");
  }
  return config;
}

}  // namespace kelmotra
