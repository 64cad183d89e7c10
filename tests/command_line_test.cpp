#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/version.h"
#include "in_process_run.h"
#include "program_run.h"
#include "workers/worker_loop.h"

namespace kelmotra {
namespace {

using testing_support::run_kelmotra;
using testing_support::TempFolder;

const std::string kUsage = "usage: kelmotra_run [-h] [--version] duration\n";

std::string usage_error(const std::string& message) {
  return kUsage + "kelmotra_run: error: " + message + "\n";
}

// The text with every run of blanks and line feeds made one blank, so that the
// help's wrapping and indentation do not matter.
std::string squeezed(const std::string& text) {
  std::string out;
  for (char c : text) {
    bool blank = c == ' ' || c == '\n';
    if (!blank) {
      out += c;
    } else if (out.empty() || out.back() != ' ') {
      out += ' ';
    }
  }
  return out;
}

// The settings file does not exist: anything that gets past the command line
// ends with status 1, never 0 or 2.
class CommandLineTest : public ::testing::Test {
 protected:
  // Help, version and usage errors, answered by run_program in this process.
  testing_support::ProgramOutput run(const std::vector<std::string>& args) {
    return testing_support::run_in_process(args, root_ / "absent.toml");
  }
  // The built program, for what happens around run_program.
  testing_support::ProgramOutput run_built(const std::vector<std::string>& args) {
    return run_kelmotra(args, {{"KELMOTRA_CONFIG", root_ / "absent.toml"}}, root_.path());
  }
  TempFolder root_;
};

// The built program answers each kind of command line as run_program does.
TEST_F(CommandLineTest, TheBuiltProgramAnswersAlike) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--help"}, {"--version"}, {"1h", "2h"}, {"--", "-1h"}, {"0h"}}) {
    SCOPED_TRACE(args.front());
    const auto built = run_built(args);
    const auto in_process = run(args);
    EXPECT_EQ(built.status, in_process.status);
    EXPECT_EQ(built.out, in_process.out);
    EXPECT_EQ(built.err, in_process.err);
  }
}

TEST_F(CommandLineTest, HelpShowsItsPartsInOrder) {
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"-h"}, {"--help"}, {"--he"}, {"--h"}, {"1h", "-h"}, {"-x", "--help"}, {"-h", "0h"}}) {
    SCOPED_TRACE(args.front() + (args.size() > 1 ? " " + args[1] : ""));
    auto result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    ASSERT_EQ(result.out.rfind(kUsage, 0), 0u) << result.out;
    std::string help = squeezed(result.out);
    const std::vector<std::string> parts = {
        "usage: kelmotra_run [-h] [--version] duration",
        "Generate a Markdown report of system load over a specified time duration.",
        "duration",
        ("Time duration for the report (e.g., '1h' for 1 hour, '1d2h' for 1 day and 2 hours, "
         "'10m20d' for 10 months and 20 days)."),
        "-h, --help",
        "--version",
        ("Valid time formats: 1h, 1d, 1w, 1m, 1y, 10m20d, 1d2h (where h=hour, d=day, w=week, "
         "m=month, y=year)"),
        // What a run reads, writes and removes, after the fixed text.
        "$KELMOTRA_CONFIG, else from /etc/kelmotra/kelmotra.toml",
        "into the work folder (work_path, by default /opt/Corvanel/kelmotra)",
        "archive kelmotra.zip in that folder, and then removes the loose files it packed.",
    };
    size_t at = 0;
    for (const std::string& part : parts) {
      size_t found = help.find(part, at);
      EXPECT_NE(found, std::string::npos) << "missing or out of order: " << part;
      if (found != std::string::npos) at = found + part.size();
    }
    EXPECT_EQ(result.out.back(), '\n');
  }
}

TEST_F(CommandLineTest, VersionPrintsNameAndVersion) {
  const std::string version = VERSION;
  ASSERT_FALSE(version.empty());
  ASSERT_EQ(version.find_first_not_of("0123456789."), std::string::npos) << version;
  for (const std::vector<std::string>& args : std::vector<std::vector<std::string>>{
           {"--version"}, {"--vers"}, {"--v"}, {"1h", "--version"}}) {
    SCOPED_TRACE(args.front());
    auto result = run(args);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, std::string("kelmotra_run ") + VERSION + "\n");
    EXPECT_EQ(result.err, "");
  }
}

struct UsageCase {
  std::vector<std::string> args;
  std::string message;
};

TEST_F(CommandLineTest, UsageErrorsExitTwoWithUsageLine) {
  const std::vector<UsageCase> cases = {
      {{}, "the following arguments are required: duration"},
      // An argument starting with "-" is an option, so the duration is missing.
      {{"-1h"}, "the following arguments are required: duration"},
      {{"--1h"}, "the following arguments are required: duration"},
      {{"-x"}, "the following arguments are required: duration"},
      {{"-5."}, "the following arguments are required: duration"},
      {{"-1e5"}, "the following arguments are required: duration"},
      {{"-5", "-5"}, "unrecognized arguments: -5"},
      {{"1h", "2h"}, "unrecognized arguments: 2h"},
      {{"1h", "--bogus"}, "unrecognized arguments: --bogus"},
      {{"--bogus", "1h"}, "unrecognized arguments: --bogus"},
      {{"1h", "-1h"}, "unrecognized arguments: -1h"},
      // A lone "-", negative numbers, texts with a blank and anything after "--"
      // are the duration.
      {{"-"},
       "Invalid characters detected. Duration string can only contain positive integers "
       "followed by 'h', 'd', 'w', 'm', or 'y'."},
      {{"-5"},
       "Invalid characters detected. Duration string can only contain positive integers "
       "followed by 'h', 'd', 'w', 'm', or 'y'."},
      {{"-.5"},
       "Invalid characters detected. Duration string can only contain positive integers "
       "followed by 'h', 'd', 'w', 'm', or 'y'."},
      {{"-1.5"},
       "Invalid characters detected. Duration string can only contain positive "
       "integers followed by 'h', 'd', 'w', 'm', or 'y'."},
      {{"-1d 2h"},
       "Invalid characters detected. Duration string can only contain positive "
       "integers followed by 'h', 'd', 'w', 'm', or 'y'."},
      {{"--", "-1h"},
       "Invalid characters detected. Duration string can only contain positive "
       "integers followed by 'h', 'd', 'w', 'm', or 'y'."},
      {{"--", "-h"},
       "Invalid characters detected. Duration string can only contain positive "
       "integers followed by 'h', 'd', 'w', 'm', or 'y'."},
      {{"--", "1h", "2h"}, "unrecognized arguments: 2h"},
  };
  for (const UsageCase& row : cases) {
    std::string name;
    for (const std::string& a : row.args) name += "[" + a + "]";
    SCOPED_TRACE("arguments " + name);
    auto result = run(row.args);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, usage_error(row.message));
  }
}

// The graph worker's command line is the program's own: typed by hand it draws
// nothing and waits for nothing (its parent is not the one named), and any other
// shape of it is an unknown option.
TEST_F(CommandLineTest, GraphWorkerModeServesOnlyTheProgramThatStartedIt) {
  struct Row {
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::string mode = kGraphWorkerMode;
  const std::vector<Row> cases = {
      {{mode, "1", kGraphWorkerPlain}, 1, ""},
      {{mode, "1", kGraphWorkerPrivate}, 1, ""},
      {{mode, "0x1", kGraphWorkerPlain}, 1, ""},
      {{mode, "1", "loud"}, 1, ""},
      {{mode}, 2, usage_error("the following arguments are required: duration")},
      {{mode, "1"}, 2, usage_error("unrecognized arguments: " + mode)},
      {{"1h", mode}, 2, usage_error("unrecognized arguments: " + mode)},
      {{mode, "1", kGraphWorkerPlain, "1h"},
       2,
       usage_error("unrecognized arguments: " + mode + " " + kGraphWorkerPlain + " 1h")},
  };
  for (const Row& row : cases) {
    std::string name;
    for (const std::string& a : row.args) name += "[" + a + "]";
    SCOPED_TRACE("arguments " + name);
    auto result = run_built(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
  }
}

// Options with a value they do not take are usage errors too; the wording is ours.
TEST_F(CommandLineTest, OptionWithValueIsUsageError) {
  for (const char* arg : {"--help=x", "--version=1"}) {
    SCOPED_TRACE(arg);
    auto result = run({arg, "1h"});
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err.rfind(kUsage + "kelmotra_run: error: ", 0), 0u) << result.err;
  }
}

// The program name in every text is the last component of the path it was started by.
TEST_F(CommandLineTest, ProgramNameIsLastPathComponent) {
  const std::string link = root_ / "other_name";
  std::filesystem::create_symlink(KELMOTRA_RUN_PATH, link);
  auto result = testing_support::run_program_file(link, {}, {}, root_.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "usage: other_name [-h] [--version] duration\n"
            "other_name: error: the following arguments are required: duration\n");
}

// How a run ends is decided by the kind of error alone: a rejected argument or
// period is a usage error (the usage line, then "{prog}: error: ...", status 2);
// a failure after the command line is one line "{prog}: ..." and status 1.
TEST_F(CommandLineTest, EachKindOfErrorEndsItsOwnWay) {
  struct Row {
    std::string kind;
    std::vector<std::string> args;
    int status;
    std::string err;
  };
  const std::vector<Row> rows = {
      {"argument", {"1h", "2h"}, 2, usage_error("unrecognized arguments: 2h")},
      {"period",
       {"0h"},
       2,
       usage_error(
           "Duration must be between 1 hour and 1 year. Provided duration is out of range.")},
      {"failure",
       {"1h"},
       1,
       "kelmotra_run: cannot read settings file " + root_ / "absent.toml" +
           ": No such file or directory\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.kind);
    auto result = run(row.args);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.err);
  }
}

// A period that passes goes on to the settings: status 1, never 2.
TEST_F(CommandLineTest, AcceptedPeriodReachesTheSettings) {
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"1h"}, {"--", "1h"}, {"1d 2h"}}) {
    SCOPED_TRACE(args.back());
    auto result = run_built(args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(root_ / "absent.toml"), std::string::npos) << result.err;
  }
}

}  // namespace
}  // namespace kelmotra
