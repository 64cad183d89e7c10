#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "program_run.h"
#include "run/config.h"
#include "run/failure.h"

namespace kelmotra {
namespace {

using testing_support::read_bytes;
using testing_support::run_kelmotra;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::write_bytes;

const std::string kCompany =
    "[company_info]\nname = \"Acme\"\naddress = \"1 Road\"\ncontact = \"+00 123\"\n"
    "email = \"ops@acme.test\"\n";

// The text with the first occurrence of `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(SettingsTest, DefaultsAreCompletedByTheFile) {
  TempFolder root;
  write_bytes(root / "s.toml", "zip_password = \"0123\"\n" + kCompany);
  Config config = load_config(root / "s.toml");
  EXPECT_EQ(config.work_path, "/opt/Corvanel/kelmotra");
  EXPECT_EQ(config.image_path, "images");
  EXPECT_EQ(config.zipfile, "kelmotra.zip");
  EXPECT_EQ(config.logo_path, "/usr/local/collectd/share/images/logo.png");
  EXPECT_EQ(config.data_directory, "/var/lib/collectd");
  EXPECT_EQ(config.zip_encryption, "pkware");
  EXPECT_EQ(config.pdf_converter, "native");
  EXPECT_EQ(config.zip_password, "0123");  // leading zero kept: a text, not a number
  EXPECT_EQ(config.company_info.name, "Acme");
  EXPECT_EQ(config.company_info.address, "1 Road");
  EXPECT_EQ(config.company_info.contact, "+00 123");
  EXPECT_EQ(config.company_info.email, "ops@acme.test");

  write_bytes(root / "s.toml",
              "zip_password = \"1\"\nwork_path = \"/srv/k\"\nlogo_path = \"/l.png\"\n"
              "data_directory = \"/d\"\nzip_encryption = \"aes256\"\npdf_converter = \"wkhtmltopdf\"\n" +
                  kCompany);
  config = load_config(root / "s.toml");
  EXPECT_EQ(config.work_path, "/srv/k");
  EXPECT_EQ(config.logo_path, "/l.png");
  EXPECT_EQ(config.data_directory, "/d");
  EXPECT_EQ(config.zip_encryption, "aes256");
  EXPECT_EQ(config.pdf_converter, "wkhtmltopdf");
}

TEST(SettingsTest, PathComesFromEnvironment) {
  const char* saved = std::getenv("KELMOTRA_CONFIG");
  std::string saved_value = saved ? saved : "";
  ::setenv("KELMOTRA_CONFIG", "/x/y.toml", 1);
  EXPECT_EQ(config_file_path(), "/x/y.toml");
  ::setenv("KELMOTRA_CONFIG", "", 1);
  EXPECT_EQ(config_file_path(), "/etc/kelmotra/kelmotra.toml");
  ::unsetenv("KELMOTRA_CONFIG");
  EXPECT_EQ(config_file_path(), "/etc/kelmotra/kelmotra.toml");
  if (saved) ::setenv("KELMOTRA_CONFIG", saved_value.c_str(), 1);
}

// The shipped example is valid TOML with every required key; only its
// placeholder password keeps it from being used as it is.
TEST(SettingsTest, ShippedExampleNeedsOnlyAPassword) {
  TempFolder root;
  const std::string example = read_bytes(KELMOTRA_SOURCE_DIR "/packaging/kelmotra.toml.example");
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
  write_bytes(root / "s.toml", replaced(example, "CHANGE-ME", "123"));
  Config config = load_config(root / "s.toml");
  EXPECT_EQ(config.zip_password, "123");
  EXPECT_FALSE(config.company_info.name.empty());
}

struct BadSettings {
  std::string name;
  std::string content;  // the file's text; unused for the two special rows below
  std::string key;      // what the message must name besides the file
};

const std::string kPassword = "987654321";

// Each row is a settings file the run must refuse before creating anything.
std::vector<BadSettings> bad_settings(const std::string& root) {
  const std::string ok = valid_settings(root);
  return {
      {"missing file", "", "No such file or directory"},
      {"a folder", "", "Is a directory"},
      {"syntax error", ok + "[company_info\n", "syntax error"},
      {"unterminated password", replaced(ok, "\"987654321\"", "\"987654321"), "zip_password"},
      {"bare password", replaced(ok, "\"987654321\"", "987654321x"), "zip_password"},
      {"password twice", "zip_password = \"987654321\"\n" + ok, "zip_password"},
      {"missing password", replaced(ok, "zip_password = \"987654321\"\n", ""), "zip_password"},
      {"password as number", replaced(ok, "\"987654321\"", "987654321"), "zip_password"},
      {"password not digits", replaced(ok, "\"987654321\"", "\"98765432a1\""), "zip_password"},
      {"password with blank", replaced(ok, "\"987654321\"", "\"98765 4321\""), "zip_password"},
      {"empty password", replaced(ok, "\"987654321\"", "\"\""), "zip_password"},
      {"placeholder password", replaced(ok, "\"987654321\"", "\"CHANGE-ME\""),
       "zip_password: still the example's placeholder; set the archive password"},
      {"missing company", ok.substr(0, ok.find("[company_info]")), "company_info"},
      {"company not a table", replaced(ok, "[company_info]\n", "company_info = \"x\"\n[other]\n"),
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
       replaced(ok, "work_path = \"" + root + "/work\"", "work_path = \"/tmp/../.\""),
       "work_path"},
      {"work_path number", replaced(ok, "work_path = \"" + root + "/work\"", "work_path = 1"),
       "work_path"},
      {"relative data_directory",
       replaced(ok, "data_directory = \"" + root + "/data\"", "data_directory = \"d\""),
       "data_directory"},
      {"bad encryption", valid_settings(root, "zip_encryption = \"des\"\n"), "zip_encryption"},
      {"bad converter", valid_settings(root, "pdf_converter = \"cairo\"\n"), "pdf_converter"},
  };
}

TEST(SettingsTest, BadSettingsStopTheRunWithOneLine) {
  TempFolder root;
  for (const BadSettings& row : bad_settings(root.path())) {
    SCOPED_TRACE(row.name);
    std::string path = root / "settings.toml";
    std::filesystem::remove_all(path);
    if (row.name == "a folder") {
      std::filesystem::create_directory(path);
    } else if (row.name != "missing file") {
      write_bytes(path, row.content);
    }
    auto result = run_kelmotra({"1h"}, {{"KELMOTRA_CONFIG", path}}, root.path());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err.rfind("kelmotra_run: ", 0), 0u) << result.err;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << result.err;
    EXPECT_EQ(result.err.back(), '\n');
    EXPECT_NE(result.err.find(path), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(row.key), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find(kPassword), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("98765432a1"), std::string::npos) << result.err;
    EXPECT_EQ(result.err.find("98765 4321"), std::string::npos) << result.err;
    EXPECT_FALSE(std::filesystem::exists(root / "work"));
    EXPECT_FALSE(std::filesystem::exists("/REPORT.md"));
  }
}

// Without the superuser's rights a file without read permission cannot be read.
TEST(SettingsTest, UnreadableFileIsNamed) {
  if (::geteuid() == 0) GTEST_SKIP() << "the superuser reads every file";
  TempFolder root;
  write_bytes(root / "s.toml", valid_settings(root.path()));
  ::chmod((root / "s.toml").c_str(), 0);
  try {
    load_config(root / "s.toml");
    ADD_FAILURE() << "read an unreadable file";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read settings file " + (root / "s.toml") + ": Permission denied");
  }
}

}  // namespace
}  // namespace kelmotra
