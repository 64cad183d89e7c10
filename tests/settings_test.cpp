/*
 * Exercises the reading of settings files at two levels: load_config called in this process, where
 * values and failure texts can be compared exactly, and the whole program started through
 * run_kelmotra, where exit status, output and files left behind count. Many refused files are made
 * from the text of valid_settings by changing or adding one thing, so a refusal can be put down to
 * that change. Tables hold these texts beside the message expected, and one loop per table writes
 * each text to disk and tries it. Permission cases also set the file's mode or owner after writing
 * it, and the one for an unreadable file runs load_config as another user. Tests that write files
 * work in a temporary folder of their own.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "program_run.h"
#include "settings/config.h"
#include "unprivileged.h"

namespace kelmotra {
namespace {

using testing_support::read_bytes;
using testing_support::run_kelmotra;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::write_settings;

// Goes last in a settings file: in TOML the keys after a table header belong to that table, so a
// top-level setting written after this text would be read as a company_info key.
const std::string kCompany =
    "[company_info]\nname = \"Acme\"\naddress = \"1 Road\"\ncontact = \"+00 123\"\n"
    "email = \"ops@acme.test\"\n";

// The text with the first occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  // When `from` does not occur, the text comes back unchanged. A row whose pattern no longer fits
  // valid_settings therefore tests a valid file and fails for want of a refusal, instead of
  // passing unnoticed.
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The first file sets only the password and the company, so the other values checked are defaults.
// The second gives its settings values that differ from those defaults, which shows that the file
// wins.
TEST(SettingsTest, DefaultsAreCompletedByTheFile) {
  TempFolder root;
  write_settings(root / "s.toml", "zip_password = \"0123\"\n" + kCompany);
  Config config = load_config(root / "s.toml");
  EXPECT_EQ(config.work_path, "/opt/Corvanel/kelmotra");
  EXPECT_EQ(config.image_path, "images");
  // This value and the image path have no key in the second file; a `zipfile` key is refused as
  // unknown, as rows further down check.
  EXPECT_EQ(config.zipfile, "kelmotra.zip");
  EXPECT_EQ(config.logo_path, "/usr/local/collectd/share/images/logo.png");
  EXPECT_EQ(config.data_directory, "");  // not set: found from collectd's configuration
  EXPECT_EQ(config.collectd_config, "/etc/collectd/collectd.conf");
  EXPECT_EQ(config.host, "");
  // "sdf1" needs both the last letter of the range and the optional digit; "sdg" is one letter
  // past the range.
  EXPECT_TRUE(config.disk_names->matches_at_start("sdf1"));  // "[hs]d[a-f][0-9]?"
  EXPECT_FALSE(config.disk_names->matches_at_start("sdg"));
  EXPECT_EQ(config.zip_encryption, ZipEncryption::TraditionalPkware);
  EXPECT_TRUE(config.flush_collectd);
  EXPECT_EQ(config.pdf_converter, PdfConverter::Native);
  EXPECT_EQ(config.zip_password, "0123");  // leading zero kept: a text, not a number
  EXPECT_EQ(config.company_info.name, "Acme");
  EXPECT_EQ(config.company_info.address, "1 Road");
  EXPECT_EQ(config.company_info.contact, "+00 123");
  EXPECT_EQ(config.company_info.email, "ops@acme.test");
  const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  // The default follows the processors online but stops at 8: 4 online give 4, 32 give 8. The cap
  // belongs to the default alone, since the second file asks for 64 and gets it.
  EXPECT_EQ(config.graph_jobs, online > 8 ? 8 : online);
  EXPECT_EQ(config.graph_timeout, 30);

  write_settings(root / "s.toml",
                 "zip_password = \"1\"\nwork_path = \"/srv/k\"\nlogo_path = \"/l.png\"\n"
                 "data_directory = \"/d\"\nzip_encryption = \"aes256\"\n"
                 "collectd_config = \"/c/collectd.conf\"\nhost = \"web-1.example.org\"\n"
                 "disk_name_pattern = \"(sd|vd)[a-z]+\"\nflush_collectd = false\n"
                 "graph_jobs = 64\ngraph_timeout = 3600\npdf_converter = \"wkhtmltopdf\"\n" +
                     kCompany);
  config = load_config(root / "s.toml");
  EXPECT_EQ(config.collectd_config, "/c/collectd.conf");
  EXPECT_EQ(config.host, "web-1.example.org");
  // The default pattern would answer both names the other way round: it refuses "vdz" and takes
  // "hda". The two lines together show that the file's pattern replaces the default and is not
  // added to it.
  EXPECT_TRUE(config.disk_names->matches_at_start("vdz"));  // "(sd|vd)[a-z]+"
  EXPECT_FALSE(config.disk_names->matches_at_start("hda"));
  EXPECT_EQ(config.work_path, "/srv/k");
  EXPECT_EQ(config.logo_path, "/l.png");
  EXPECT_EQ(config.data_directory, "/d");
  EXPECT_EQ(config.zip_encryption, ZipEncryption::Aes256);
  EXPECT_FALSE(config.flush_collectd);
  EXPECT_EQ(config.graph_jobs, 64);
  EXPECT_EQ(config.graph_timeout, 3600);
  EXPECT_EQ(config.pdf_converter, PdfConverter::Wkhtmltopdf);
}

// Changes the environment of the test process itself, which later tests share, so the variable is
// put back at the end. The checks are EXPECT and not ASSERT so that a failed one still reaches
// that last step.
TEST(SettingsTest, PathComesFromEnvironment) {
  const char* saved = std::getenv("KELMOTRA_CONFIG");
  // Copied at once, because the pointer from getenv may no longer be valid after setenv or
  // unsetenv. The pointer itself is used later only to tell set from unset.
  std::string saved_value = saved ? saved : "";
  ::setenv("KELMOTRA_CONFIG", "/x/y.toml", 1);
  EXPECT_EQ(config_file_path(), "/x/y.toml");
  ::setenv("KELMOTRA_CONFIG", "", 1);
  // A variable that is set but empty counts as not set and gives the default path.
  EXPECT_EQ(config_file_path(), "/etc/kelmotra/kelmotra.toml");
  ::unsetenv("KELMOTRA_CONFIG");
  EXPECT_EQ(config_file_path(), "/etc/kelmotra/kelmotra.toml");
  // If the variable was not set at the start, the unsetenv above has already restored that state.
  if (saved) ::setenv("KELMOTRA_CONFIG", saved_value.c_str(), 1);
}

// The shipped example is valid TOML with every required key; only its
// placeholder password keeps it from being used as it is.
TEST(SettingsTest, ShippedExampleNeedsOnlyAPassword) {
  TempFolder root;
  const std::string example = read_bytes(KELMOTRA_SOURCE_DIR "/packaging/kelmotra.toml.example");
  // Guards the replacement further down: without the placeholder in the text, replaced would
  // change nothing and the second half would test the wrong thing.
  ASSERT_NE(example.find("zip_password = \"CHANGE-ME\""), std::string::npos);
  try {
    load_config(KELMOTRA_SOURCE_DIR "/packaging/kelmotra.toml.example");
    ADD_FAILURE() << "the placeholder password was accepted";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()),
              "settings file " KELMOTRA_SOURCE_DIR
              "/packaging/kelmotra.toml.example: zip_password: still the example's "
              "placeholder; set the archive password");
  }
  // Only the password changes, so a missing key or a syntax error elsewhere in the example makes
  // load_config throw and fails the test.
  write_settings(root / "s.toml", replaced(example, "CHANGE-ME", "123"));
  Config config = load_config(root / "s.toml");
  EXPECT_EQ(config.zip_password, "123");
  EXPECT_FALSE(config.company_info.name.empty());
}

// One refused file. With `make` set, `content` is not used: `make` gets the usual path, where
// nothing exists yet, and may return a different one, such as /dev/zero. An empty path returned
// means that this user cannot set the row up, and the test then skips it and reports its name.
struct BadSettings {
  std::string name;
  std::string content;  // the file's text, written 0600 unless `make` is given
  std::string key;      // what the message must name besides the file
  // Makes something else at the usual path and returns the path the run is given.
  std::function<std::string(const std::string&)> make = {};
};

// The usual settings file with `mode` and owner `uid`.
std::function<std::string(const std::string&)> settings_with(const std::string& text, mode_t mode,
                                                             uid_t uid = 0) {
  // Captures by copy, since the function returned is called after the arguments of settings_with
  // are gone.
  return [=](const std::string& path) {
    if (uid != 0 && !testing_support::running_as_root()) {
      return std::string();  // only the superuser gives files away
    }
    write_settings(path, text);
    // A `uid` of 0 means that the owner is left alone, so the file stays with whoever runs the
    // tests, root or not.
    if (uid != 0) {
      // EXPECT and not ASSERT, here and in the rows below: ASSERT returns without a value, which
      // does not compile in a function that returns a string.
      EXPECT_EQ(::chown(path.c_str(), uid, 0), 0);
    }
    // Comes after the writing because chmod sets the bits exactly, whatever the umask or
    // write_settings left.
    EXPECT_EQ(::chmod(path.c_str(), mode), 0);
    return path;
  };
}

// Must equal the password valid_settings writes. The rows below spell the digits out in the text
// they replace, so a change here has to be made there as well.
const std::string kPassword = "987654321";

// Each row is a settings file the run must refuse before creating anything.
std::vector<BadSettings> bad_settings(const std::string& root) {
  const std::string ok = valid_settings(root);
  return {
      {"missing file", "", "No such file or directory", [](const std::string& p) { return p; }},
      {"a folder", "", "Is a directory",
       [](const std::string& p) {
         std::filesystem::create_directory(p);
         return p;
       }},
      {"a FIFO", "", "not a regular file",
       [](const std::string& p) {
         // Opening a FIFO for reading normally blocks until a writer comes, and none does here, so
         // the row also shows that the run refuses it without hanging.
         EXPECT_EQ(::mkfifo(p.c_str(), 0600), 0);
         return p;
       }},
      {"/dev/zero", "", "not a regular file", [](const std::string&) { return "/dev/zero"; }},
      {"larger than 1 MiB", "", "larger than 1 MiB",
       settings_with(ok + "# " + std::string(size_t{1024} * 1024, 'x') + "\n", 0600)},
      {"writable by group", "", "writable by group or others", settings_with(ok, 0620)},
      {"writable by others", "", "writable by group or others", settings_with(ok, 0602)},
      {"owned by another user", "", "owned by user 65534", settings_with(ok, 0600, 65534)},
      {"unknown key", valid_settings(root, "zip_encryptoin = \"aes256\"\n"),
       "zip_encryptoin: unknown key"},
      {"unknown table", ok + "[extra]\nkey = 1\n", "extra: unknown key"},
      {"unknown company key", ok + "phone = \"1\"\n", "company_info.phone: unknown key"},
      {"fixed setting", valid_settings(root, "zipfile = \"other.zip\"\n"), "zipfile: unknown key"},
      {"NUL in a text", replaced(ok, "name = \"Acme <b>*\"", "name = \"Acme\\u0000Evil\""),
       "company_info.name: holds a control character"},
      {"bell in a text", replaced(ok, "address = \"1 Road\"", "address = \"1\\u0007Road\""),
       "company_info.address: holds a control character"},
      {"tab in a text", replaced(ok, "contact = \"+00 123\"", "contact = \"+00\\t123\""),
       "company_info.contact: holds a control character"},
      {"C1 control in a text",
       replaced(ok, "email = \"ops@acme.test\"", "email = \"ops\\u0085@acme.test\""),
       "company_info.email: holds a control character"},
      {"NUL in the password", replaced(ok, "\"987654321\"", "\"98765\\u00004321\""),
       "zip_password: holds a control character"},
      {"control character in a path",
       replaced(ok, "data_directory = \"" + root + "/data\"", "data_directory = \"/d\\nx\""),
       "data_directory: holds a control character"},
      {"syntax error", ok + "[company_info\n", "syntax error"},
      {"unterminated password", replaced(ok, "\"987654321\"", "\"987654321"), "syntax error"},
      {"bare password", replaced(ok, "\"987654321\"", "987654321x"), "syntax error"},
      {"password twice", "zip_password = \"987654321\"\n" + ok, "syntax error"},
      {"missing password", replaced(ok, "zip_password = \"987654321\"\n", ""), "zip_password"},
      {"password as number", replaced(ok, "\"987654321\"", "987654321"), "zip_password"},
      {"password not digits", replaced(ok, "\"987654321\"", "\"98765432a1\""), "zip_password"},
      {"password with blank", replaced(ok, "\"987654321\"", "\"98765 4321\""), "zip_password"},
      {"empty password", replaced(ok, "\"987654321\"", "\"\""), "zip_password"},
      {"placeholder password", replaced(ok, "\"987654321\"", "\"CHANGE-ME\""),
       "zip_password: still the example's placeholder; set the archive password"},
      {"missing company", ok.substr(0, ok.find("[company_info]")), "company_info"},
      {"company not a table", ok.substr(0, ok.find("[company_info]")) + "company_info = \"x\"\n",
       "company_info"},
      {"missing email", replaced(ok, "email = \"ops@acme.test\"\n", ""), "company_info.email"},
      {"name not text", replaced(ok, "name = \"Acme <b>*\"", "name = 5"), "company_info.name"},
      {"relative work_path", replaced(ok, "work_path = \"" + root + "/work\"", "work_path = \"w\""),
       "work_path"},
      {"work_path root", replaced(ok, "work_path = \"" + root + "/work\"", "work_path = \"/\""),
       "work_path"},
      {"work_path //", replaced(ok, "work_path = \"" + root + "/work\"", "work_path = \"//\""),
       "work_path"},
      {"work_path /..", replaced(ok, "work_path = \"" + root + "/work\"", "work_path = \"/..\""),
       "work_path"},
      {"work_path /tmp/..",
       replaced(ok, "work_path = \"" + root + "/work\"", "work_path = \"/tmp/../.\""), "work_path"},
      {"work_path number", replaced(ok, "work_path = \"" + root + "/work\"", "work_path = 1"),
       "work_path"},
      {"relative data_directory",
       replaced(ok, "data_directory = \"" + root + "/data\"", "data_directory = \"d\""),
       "data_directory"},
      {"bad encryption", valid_settings(root, "zip_encryption = \"des\"\n"), "zip_encryption"},
      {"empty data_directory",
       replaced(ok, "data_directory = \"" + root + "/data\"", "data_directory = \"\""),
       "data_directory"},
      {"relative collectd_config",
       replaced(ok, "collectd_config = \"" + root + "/collectd.conf\"", "collectd_config = \"c\""),
       "collectd_config"},
      {"host with a slash", valid_settings(root, "host = \"a/b\"\n"), "host"},
      {"host ..", valid_settings(root, "host = \"..\"\n"), "host"},
      {"empty host", valid_settings(root, "host = \"\"\n"), "host"},
      {"unbalanced disk_name_pattern", valid_settings(root, "disk_name_pattern = \"(sd\"\n"),
       "disk_name_pattern: not a POSIX extended regular expression"},
      {"disk_name_pattern not text", valid_settings(root, "disk_name_pattern = 1\n"),
       "disk_name_pattern"},
      {"flush_collectd as text", valid_settings(root, "flush_collectd = \"true\"\n"),
       "flush_collectd: must be true or false"},
      {"flush_collectd as number", valid_settings(root, "flush_collectd = 1\n"),
       "flush_collectd: must be true or false"},
      {"no graph jobs", valid_settings(root, "graph_jobs = 0\n"), "graph_jobs"},
      {"too many graph jobs", valid_settings(root, "graph_jobs = 65\n"), "graph_jobs"},
      {"negative graph jobs", valid_settings(root, "graph_jobs = -2\n"), "graph_jobs"},
      {"graph jobs as text", valid_settings(root, "graph_jobs = \"4\"\n"), "graph_jobs"},
      {"fractional graph jobs", valid_settings(root, "graph_jobs = 2.5\n"), "graph_jobs"},
      {"graph jobs as true", valid_settings(root, "graph_jobs = true\n"), "graph_jobs"},
      {"huge graph jobs", valid_settings(root, "graph_jobs = 4294967297\n"), "graph_jobs"},
      {"bad converter", valid_settings(root, "pdf_converter = \"cairo\"\n"), "pdf_converter"},
      {"warning line above the critical one, findings off",
       valid_settings(root,
                      "findings = false\n[thresholds]\nmemory_warning_percent = 97\n"
                      "memory_critical_percent = 96\n"),
       "thresholds.memory_warning_percent: is 97, above thresholds.memory_critical_percent"},
  };
}

TEST(SettingsTest, BadSettingsStopTheRunWithOneLine) {
  TempFolder root;
  std::vector<std::string> not_run;  // rows this user cannot set up
  for (const BadSettings& row : bad_settings(root.path())) {
    SCOPED_TRACE(row.name);
    std::string path = root / "settings.toml";
    // The row before may have left a folder, a FIFO or a file with another owner or mode, and
    // "missing file" needs nothing at the path. remove_all copes with each of these and with an
    // empty place.
    std::filesystem::remove_all(path);
    if (row.make) {
      path = row.make(path);
      if (path.empty()) {
        not_run.push_back(row.name);
        continue;
      }
    } else {
      write_settings(path, row.content);
    }
    auto result = run_kelmotra({"1h"}, {{"KELMOTRA_CONFIG", path}}, root.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the prefix.
    EXPECT_EQ(result.err.rfind("kelmotra_run: ", 0), 0u) << result.err;
    // One newline here and a newline as the last character below together mean exactly one
    // complete line.
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
    // `path` is what `make` returned, so for /dev/zero the message must name the device and not
    // the usual path.
    EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(row.key), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
    // This and the next text are the spoiled passwords of two rows. The "4321" check further down
    // finds the tail of the whole password and of the ones split by a blank or a NUL, but not
    // "98765432a1", where a letter breaks the run.
    EXPECT_EQ(result.err.find("98765432a1"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("98765 4321"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("4321"), std::string::npos) << result.err;
    // The usual work_path is this folder, so its absence shows that the refusal came before the
    // run created anything.
    EXPECT_FALSE(std::filesystem::exists(root / "work"));
    // Looks for output from the rows that spell the root folder as "/", "//", "/.." or
    // "/tmp/../.", had one of them been accepted as work_path.
    EXPECT_FALSE(std::filesystem::exists("/REPORT.md"));
  }
  if (!not_run.empty()) {
    std::string names;
    for (const std::string& name : not_run) names += (names.empty() ? "" : ", ") + name;
    // Skips only after the loop, so the other rows have run. GoogleTest reports a test with a
    // failed check as failed even if it also skips.
    GTEST_SKIP() << "rows not run without the superuser's rights: " << names;
  }
}

// However the archive password is written where it does not parse, the run's
// one line names the place or the key and never shows a run of its digits.
TEST(SettingsTest, NoMessageShowsThePassword) {
  TempFolder root;
  const std::string digits = "86420975";
  // Without its password line, so that each row brings its own, well formed or not.
  const std::string rest =
      replaced(valid_settings(root.path()), "zip_password = \"987654321\"\n", "");
  // A valid password line for the rows whose fault lies elsewhere, such as a second password or
  // the digits used as a key.
  const std::string line = "zip_password = \"" + digits + "\"\n";
  std::string crlf;
  // Turns each "\n" into "\r\n" and copies the other characters as they are.
  for (char c : "zip_password = " + digits + "x\n" + rest) {
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  }
  struct Row {
    const char* name;
    std::string content;
    // Left empty where the TOML does not parse: the line and column differ from row to row and
    // only their form is checked. The other rows parse, and their whole message is compared.
    std::string message;  // after "settings file {path}"; ":L:C: syntax error" when empty
  };
  // Digits followed by x are no TOML value, so these rows fail in the parser, before there is a
  // key to look up. They vary the key's spelling, place and surroundings, as hiding the digits
  // must not depend on recognising `zip_password`. "8642\\q0975" and 8642.0975 split the password
  // into halves of four digits, the length searched for below. Digits alone are a valid TOML key,
  // so a password in that place would be shown as an unknown key if the message did not say "(a
  // key of digits)" instead.
  const Row rows[] = {
      {"bare key", "zip_password = " + digits + "x\n" + rest, ""},
      {"quoted key", "\"zip_password\" = " + digits + "x\n" + rest, ""},
      {"literal key", "'zip_password' = " + digits + "x\n" + rest, ""},
      {"byte-order mark", "\xEF\xBB\xBFzip_password = " + digits + "x\n" + rest, ""},
      {"CRLF line ends", crlf, ""},
      {"blanks around", "  \t zip_password \t=  " + digits + "x  \n" + rest, ""},
      {"inside a table", line + rest + "zip_password = " + digits + "x\n", ""},
      {"dotted key", line + "run.zip_password = " + digits + "x\n" + rest, ""},
      {"misspelt key", "zip_pasword = " + digits + "x\n" + rest, ""},
      {"unterminated string", "zip_password = \"" + digits + "\n" + rest, ""},
      {"unterminated literal block", "zip_password = '''" + digits + "\n" + rest, ""},
      {"bad escape", "zip_password = \"8642\\q0975\"\n" + rest, ""},
      {"given twice", line + line + rest, ""},
      {"the password alone as a key", digits + "\n" + line + rest, ""},
      {"the password as a key with a bad value", digits + " = x\n" + line + rest, ""},
      {"the password as a key", digits + " = \"x\"\n" + line + rest,
       ": (a key of digits): unknown key"},
      {"the password as a quoted key in a table", line + rest + "\"" + digits + "\" = 1\n",
       ": company_info.(a key of digits): unknown key"},
      {"the password as a table", line + rest + "[" + digits + "]\n",
       ": (a key of digits): unknown key"},
      {"the password as a number", "zip_password = " + digits + "\n" + rest,
       ": zip_password: must be a quoted string of digits"},
      {"the password as a fraction", "zip_password = 8642.0975\n" + rest,
       ": zip_password: must be a quoted string of digits"},
  };
  const std::string path = root / "settings.toml";
  // True for ":{line}:{column}: syntax error" and the line end.
  auto place_only = [](std::string text) {
    // Each round takes off one colon and its number: ":12:7: syntax error" becomes ":7: syntax
    // error", then ": syntax error". A missing number fails the check at once.
    for (int number = 0; number < 2; ++number) {
      if (text.size() < 2 || text[0] != ':' || !std::isdigit(static_cast<unsigned char>(text[1]))) {
        return false;
      }
      // The search starts at 1 to pass over the colon. If nothing follows the digits it finds
      // npos, the whole text is erased, and the function goes on to return false.
      text.erase(0, text.find_first_not_of("0123456789", 1));
    }
    return text == ": syntax error\n";
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_settings(path, row.content);
    auto result = run_kelmotra({"1h"}, {{"KELMOTRA_CONFIG", path}}, root.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    const std::string prefix = "kelmotra_run: settings file " + path;
    if (row.message.empty()) {
      // ASSERT, because substr on the next line throws when the output is shorter than the prefix.
      ASSERT_EQ(result.err.rfind(prefix, 0), 0u) << result.err;
      EXPECT_TRUE(place_only(result.err.substr(prefix.size()))) << result.err;
    } else {
      EXPECT_EQ(result.err, prefix + row.message + "\n");
    }
    // Eight digits give five runs: 8642, 6420, 4209, 2097 and 0975. Adding 4 on the left keeps the
    // unsigned comparison from wrapping, as a subtraction from a short size would.
    for (size_t at = 0; at + 4 <= digits.size(); ++at) {
      const std::string run_of_digits = digits.substr(at, 4);
      EXPECT_EQ(result.out.find(run_of_digits), std::string::npos) << run_of_digits;
      EXPECT_EQ(result.err.find(run_of_digits), std::string::npos)
          << run_of_digits << " in " << result.err;
    }
  }
}

// Each problem's whole message; and with several problems in one file, unknown
// keys and control characters come first, then the settings in a fixed order.
TEST(SettingsTest, EachProblemHasItsOwnMessage) {
  TempFolder root;
  const std::string ok = valid_settings(root.path());
  // Cutting at the header removes the whole table, because it is the last thing in the text.
  const std::string no_company = ok.substr(0, ok.find("[company_info]"));
  // This and the next three strings must match what valid_settings writes, character for
  // character; otherwise replaced leaves the file valid and the row ends as "accepted".
  const std::string work_path = "work_path = \"" + root.path() + "/work\"";
  const std::string data_directory = "data_directory = \"" + root.path() + "/data\"";
  const std::string collectd_config = "collectd_config = \"" + root.path() + "/collectd.conf\"";
  const std::string password = "zip_password = \"987654321\"";
  // Adds top-level text ahead of the company table. It may open a table of its own, as the
  // [thresholds] rows do, since the [company_info] header then closes it.
  auto with = [&](const std::string& extra) { return valid_settings(root.path(), extra); };
  struct Row {
    const char* name;
    std::string content;
    std::string message;  // after "settings file {path}: "
  };
  // Rows with two faults expect the one reported first, whatever its place in the file:
  // `graph_jobs = 0` stands before `zipfile`, yet the unknown key is named. The order they fix is
  // work_path, company, password, converter, with graph_jobs ahead of flush_collectd. The
  // threshold rows show that the limits are checked even with findings off, and that a warning
  // line set alone is held against the default critical one, 300 against 200. "Unmatched ( or \\("
  // is the wording of the C library's regerror, so that row depends on the library.
  const Row rows[] = {
      {"relative work_path", replaced(ok, work_path, "work_path = \"w\""),
       "work_path: must be an absolute path"},
      {"work_path the root", replaced(ok, work_path, "work_path = \"/tmp/..\""),
       "work_path: must not be the root folder /"},
      {"logo_path a number", with("logo_path = 1\n"), "logo_path: must be a quoted string"},
      {"relative data_directory", replaced(ok, data_directory, "data_directory = \"d\""),
       "data_directory: must be an absolute path"},
      {"relative collectd_config", replaced(ok, collectd_config, "collectd_config = \"\""),
       "collectd_config: must be an absolute path"},
      {"host .", with("host = \".\"\n"),
       "host: must be a folder name: not empty, no \"/\", not \".\" or \"..\""},
      {"hosts with host", with("host = \"a\"\nhosts = [\"b\"]\n"),
       "hosts: cannot be set with host: a fleet run reports the hosts listed, a run for one host "
       "the host set; leave one of them out"},
      {"hosts empty", with("hosts = []\n"),
       "hosts: must name at least one host folder, or be [\"*\"]"},
      {"hosts * among others", with("hosts = [\"*\", \"a\"]\n"),
       "hosts: \"*\" (every host folder) must stand alone"},
      {"hosts a text", with("hosts = \"a\"\n"), "hosts: must be an array of quoted strings"},
      {"disk_name_pattern unbalanced", with("disk_name_pattern = \"(sd\"\n"),
       "disk_name_pattern: not a POSIX extended regular expression: Unmatched ( or \\("},
      {"no company table", no_company, "[company_info]: missing (required table)"},
      {"company a text", no_company + "company_info = \"x\"\n",
       "company_info: must be a table [company_info]"},
      {"no company contact", replaced(ok, "contact = \"+00 123\"\n", ""),
       "company_info.contact: missing (required)"},
      {"no password", replaced(ok, password + "\n", ""), "zip_password: missing (required)"},
      {"password a number", replaced(ok, password, "zip_password = 987654321"),
       "zip_password: must be a quoted string of digits"},
      {"empty password", replaced(ok, password, "zip_password = \"\""),
       "zip_password: must not be empty"},
      {"password with a sign", replaced(ok, password, "zip_password = \"-12\""),
       "zip_password: must hold decimal digits only"},
      {"unknown encryption", with("zip_encryption = \"des\"\n"),
       "zip_encryption: must be \"pkware\" or \"aes256\""},
      {"encryption in capitals", with("zip_encryption = \"AES256\"\n"),
       "zip_encryption: must be \"pkware\" or \"aes256\""},
      {"unknown converter", with("pdf_converter = \"Native\"\n"),
       "pdf_converter: must be \"native\" or \"wkhtmltopdf\""},
      {"graph_jobs as text", with("graph_jobs = \"4\"\n"),
       "graph_jobs: must be a whole number from 1 to 64"},
      {"graph_jobs too many", with("graph_jobs = 65\n"),
       "graph_jobs: must be a whole number from 1 to 64"},
      {"graph_timeout zero", with("graph_timeout = 0\n"),
       "graph_timeout: must be a whole number from 1 to 3600"},
      {"graph_timeout past an hour", with("graph_timeout = 3601\n"),
       "graph_timeout: must be a whole number from 1 to 3600"},
      {"graph_timeout as text", with("graph_timeout = \"30\"\n"),
       "graph_timeout: must be a whole number from 1 to 3600"},
      {"graph_timeout fractional", with("graph_timeout = 0.5\n"),
       "graph_timeout: must be a whole number from 1 to 3600"},
      {"flush_collectd a number", with("flush_collectd = 0\n"),
       "flush_collectd: must be true or false"},
      {"unknown key before a bad value", with("graph_jobs = 0\nzipfile = \"x.zip\"\n"),
       "zipfile: unknown key"},
      {"control character before a bad value", with("host = \"a/b\"\nlogo_path = \"\\t\"\n"),
       "logo_path: holds a control character"},
      {"work_path before the company", replaced(no_company, work_path, "work_path = \"/\""),
       "work_path: must not be the root folder /"},
      {"company before the password", replaced(no_company, password, "zip_password = \"\""),
       "[company_info]: missing (required table)"},
      {"password before the converter",
       replaced(with("pdf_converter = \"cairo\"\n"), password, "zip_password = \"1x\""),
       "zip_password: must hold decimal digits only"},
      {"graph_jobs before flush_collectd", with("flush_collectd = 1\ngraph_jobs = 0\n"),
       "graph_jobs: must be a whole number from 1 to 64"},
      {"warning line above its critical line",
       with("findings = false\n[thresholds]\ndf_warning_percent = 96\ndf_critical_percent = 95\n"),
       "thresholds.df_warning_percent: is 96, above thresholds.df_critical_percent (95); the "
       "warning line must not exceed the critical one"},
      {"warning line above the default critical line",
       with("[thresholds]\nload_warning_percent = 300\n"),
       "thresholds.load_warning_percent: is 300, above thresholds.load_critical_percent (200); "
       "the warning line must not exceed the critical one"},
  };
  const std::string path = root / "s.toml";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    write_settings(path, row.content);
    try {
      load_config(path);
      ADD_FAILURE() << "accepted";
    } catch (const Failure& e) {
      // Compares the whole text, so a second problem added to the message would fail the row as
      // well.
      EXPECT_EQ(std::string(e.what()), "settings file " + path + ": " + row.message);
    }
  }
}

// A file others may read is used, with one warning line naming it.
TEST(SettingsTest, FileReadableByOthersDrawsOneWarning) {
  TempFolder root;
  const std::string path = root / "s.toml";
  for (mode_t mode : {mode_t{0600}, mode_t{0640}, mode_t{0644}}) {
    // The trace prints the mode in decimal: 384, 416 and 420 stand for 0600, 0640 and 0644.
    SCOPED_TRACE(mode);
    write_settings(path, valid_settings(root.path()));
    ::chmod(path.c_str(), mode);
    // Diverts standard error until GetCapturedStderr, so only load_config stands between the two
    // and `err` holds nothing else.
    testing::internal::CaptureStderr();
    Config config = load_config(path);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(config.zip_password, kPassword);
    // Only the read bit for others counts: 0640 lets the group read and stays silent, while 0644
    // draws the warning.
    if ((mode & S_IROTH) == 0) {
      EXPECT_EQ(err, "");
    } else {
      EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
      EXPECT_NE(err.find(" - WARNING - settings file " + path + " is readable by others"),
                std::string::npos)
          << err;
      EXPECT_EQ(err.find(kPassword), std::string::npos) << err;
    }
  }
}

// A file without read permission is named with the reason and the ways out; read as an
// unprivileged user, since the superuser reads every file.
TEST(SettingsTest, UnreadableFileIsNamed) {
  TempFolder root;
  // Lets the other user pass through the folder, so that the refusal comes from the file's own
  // mode.
  ASSERT_EQ(::chmod(root.path().c_str(), 0755), 0);
  const std::string path = root / "s.toml";
  write_settings(path, valid_settings(root.path()));
  ASSERT_TRUE(testing_support::give_to_unprivileged(path));
  // Mode 0 denies even the owner, which the unprivileged user has just become. It comes after the
  // change of owner, while this process is still the one acting on the file.
  ASSERT_EQ(::chmod(path.c_str(), 0), 0);
  // The return type is spelt out so that e.what() is copied into a string while the exception
  // still exists; a deduced type would be a pointer into an object already destroyed.
  const std::string message = testing_support::run_unprivileged([&]() -> std::string {
    try {
      load_config(path);
      // Returned as an ordinary text, so a load that succeeds shows up in the comparison below as
      // a wrong message.
      return "read an unreadable file";
    } catch (const Failure& e) {
      return e.what();
    }
  });
  EXPECT_EQ(message, "cannot read settings file " + path +
                         ": Permission denied; set KELMOTRA_CONFIG to a settings file of your "
                         "own, or run as root");
}

}  // namespace
}  // namespace kelmotra
