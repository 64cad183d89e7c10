// Hostile inputs from outside the program, one table per reader: each row is
// the input and what must come out (the warning lines, the exit status), within
// generous ceilings of memory and time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "fake_daemon.h"
#include "program_run.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_text;

// Ceilings, not benchmarks: a run that reads what it should stays far below,
// and the unbounded reads these rows stop reached gigabytes. AddressSanitizer's
// shadow memory and quarantine triple a run's resident size.
#if defined(__SANITIZE_ADDRESS__)
constexpr long kPeakCeilingKib = 600L * 1024;
#else
constexpr long kPeakCeilingKib = 200L * 1024;
#endif
// Processor time, not time on the clock, so that a busy machine does not reach it.
constexpr double kTimeCeilingSeconds = 15;

// The log lines of `err` at level WARNING, in order.
std::vector<std::string> warning_lines(const std::string& err) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    const std::string line = err.substr(at, end - at);
    if (line.find(" - WARNING - ") != std::string::npos) lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

// `text` repeated until it is `size` bytes long (the last copy cut short).
std::string filled(const std::string& text, size_t size) {
  std::string out;
  out.reserve(size);
  while (out.size() < size) out += text;
  out.resize(size);
  return out;
}

// One hostile collectd configuration: `make` writes it under the root (the
// main file is {root}/collectd.conf); each warning line holds one of `warnings`.
struct ConfigRow {
  std::string name;
  std::function<void(const std::string& root)> make;
  std::vector<std::string> warnings;  // "{root}" stands for the root
};

std::string rooted(std::string text, const std::string& root) {
  for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at)) {
    text.replace(at, 6, root);
  }
  return text;
}

// The run reads collectd's configuration, finds the host folder the settings
// name, and stops at the work folder, which cannot be made below a file.
TEST(BoundedInputTest, CollectdConfigurationReaderStaysBounded) {
  const std::vector<ConfigRow> rows = {
      {"a folder linking to itself, twice",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/conf.d\"\n");
         fs::create_directory(root + "/conf.d");
         fs::create_directory_symlink(".", root + "/conf.d/l1");
         fs::create_directory_symlink(".", root + "/conf.d/l2");
       },
       {"not including {root}/conf.d/l1: read already",
        "not including {root}/conf.d/l2: read already"}},
      {"files including each other",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/other.conf\"\n");
         write_text(root + "/other.conf", "Include \"" + root + "/collectd.conf\"\n");
       },
       {"not including {root}/collectd.conf: read already"}},
      {"a chain of Include lines nine files long",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/1.conf\"\n");
         for (int i = 1; i < 9; ++i) {
           write_text(root + "/" + std::to_string(i) + ".conf",
                      "Include \"" + root + "/" + std::to_string(i + 1) + ".conf\"\n");
         }
       },
       {"not including {root}/8.conf: Include lines and folders nest deeper than 8 levels"}},
      {"folders nested deeper than Include lines may go",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/d\"\n");
         write_text(root + "/d/1/2/3/4/5/6/7/x.conf", "Hostname \"h\"\n");
       },
       {"not including {root}/d/1/2/3/4/5/6/7: Include lines and folders nest deeper"}},
      {"20,000 unterminated blocks",
       [](const std::string& root) { write_text(root + "/collectd.conf", filled("<a>\n", 80000)); },
       {"{root}/collectd.conf line 65: blocks nest deeper than 64 levels; the file is ignored"}},
      {"an Include file of 1.5 GB (sparse)",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/big.conf\"\n");
         write_text(root + "/big.conf", "");
         ASSERT_EQ(::truncate((root + "/big.conf").c_str(), 1536L * 1024 * 1024), 0);
       },
       {"not reading collectd configuration {root}/big.conf: larger than 256 KiB"}},
      {"five files of 250,000 bytes of one-word options",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/conf.d\"\n");
         for (int i = 1; i <= 5; ++i) {
           write_text(root + "/conf.d/" + std::to_string(i) + ".conf", filled("a 1\n", 250000));
         }
       },
       {"not reading collectd configuration {root}/conf.d/5.conf and what follows: more than "
        "1024 KiB in all"}},
      {"a folder of 5,000 empty files",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/many\"\n");
         for (int i = 0; i < 5000; ++i) write_text(root + "/many/" + std::to_string(i), "");
       },
       {"not reading collectd configuration {root}/many and what follows: more than 4096 files"}},
      {"an Include of an endless device",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"/dev/zero\"\n");
       },
       {"not including /dev/zero: neither a file nor a folder"}},
      {"control bytes in the file and in a path",
       [](const std::string& root) {
         write_text(root + "/collectd.conf", "Include \"" + root + "/\x1b[2Jgone\x07.conf\"\n" +
                                                 "Include \"" + root + "/esc.conf\"\n");
         write_text(root + "/esc.conf", "Hostname \"h\" \x1b[31m\n");
       },
       {"cannot read collectd configuration {root}/\\x1b[2Jgone\\x07.conf: No such file",
        "{root}/esc.conf line 1: unexpected character '\\x1b'"}},
  };
  for (const ConfigRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("bounded-conf");
    row.make(root.path());
    fs::create_directories(root / "data/h");
    write_text(root / "file", "x");
    std::string settings =
        testing_support::valid_settings(root.path(), "host = \"h\"\ngraph_jobs = 1\n");
    settings.replace(settings.find(root / "work"), (root / "work").size(), root / "file/work");
    testing_support::write_settings(root / "settings.toml", settings);

    const auto result = testing_support::run_kelmotra(
        {"1h"}, {{"KELMOTRA_CONFIG", root / "settings.toml"}}, root.path());
    EXPECT_EQ(result.status, 1) << result.err;
    EXPECT_EQ(testing_support::fatal_lines(result.err), 1) << result.err;
    const std::vector<std::string> warnings = warning_lines(result.err);
    ASSERT_EQ(warnings.size(), row.warnings.size()) << result.err;
    for (size_t i = 0; i < warnings.size(); ++i) {
      EXPECT_NE(warnings[i].find(rooted(row.warnings[i], root.path())), std::string::npos)
          << warnings[i];
    }
    EXPECT_EQ(result.err.find('\x1b'), std::string::npos) << "a raw escape byte in the log";
    EXPECT_LT(result.peak_kib, kPeakCeilingKib);
    EXPECT_LT(result.processor_seconds, kTimeCeilingSeconds);
    std::printf("[ figures  ] %s: peak %ld KiB, %.2f s (%.2f s of processor time)\n",
                row.name.c_str(), result.peak_kib, result.seconds, result.processor_seconds);
  }
}

// One hostile daemon answer: `conf` is collectd's configuration ("{root}/sock"
// is where the fake daemon listens), `answer` what the daemon sends to every
// line it gets; the flush leaves exactly one warning holding `warning`.
struct DaemonRow {
  std::string name;
  std::string conf;
  std::string answer;
  std::string warning;  // "{root}" stands for the root
};

const std::string kUnixsockConf =
    "LoadPlugin rrdtool\nLoadPlugin unixsock\n<Plugin unixsock>\n  SocketFile \"{root}/sock\"\n"
    "</Plugin>\n";

// The whole run goes on past a flush that fails: the warning, exit 0, an archive.
TEST(BoundedInputTest, DaemonAnswersStayBoundedAndPrintable) {
  const std::vector<DaemonRow> rows = {
      {"endless announced lines", kUnixsockConf,
       "9223372036854775807 lines\n" + std::string(size_t{1} << 20, '\n'),
       "socket {root}/sock: announced 9223372036854775807 answer lines, more than 65536"},
      // Lines of 60,000 bytes, each within the limit of one line: the 8 MiB are
      // reached in 140 lines, well within the flush's 10 s on a busy machine.
      {"12 MB of announced lines", kUnixsockConf,
       "200 lines\n" + filled(std::string(59999, 'x') + "\n", 12000000),
       "socket {root}/sock: answered more than 8 MiB"},
      {"a line without end", kUnixsockConf, std::string(size_t{4} << 20, 'x'),
       "socket {root}/sock: an answer line is too long"},
      {"terminal controls instead of a status", kUnixsockConf, "\x1b[2J\x1b[31mFAKE\x07\rX\x01\n",
       "answered \"\\x1b[2J\\x1b[31mFAKE\\x07\\x0dX\\x01\", not a status line"},
      {"terminal controls in a refusal", kUnixsockConf, "-1 \x1b[31mno\x07\n",
       "collectd refused \"FLUSH plugin=rrdtool\": -1 \\x1b[31mno\\x07"},
      {"rrdcached named by a host name that does not resolve",
       "LoadPlugin rrdcached\n<Plugin rrdcached>\n  DaemonAddress \"no-such-host.invalid\"\n"
       "</Plugin>\n",
       "", "cannot flush rrdcached at no-such-host.invalid: "},
  };
  for (const DaemonRow& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("bounded-daemon");
    write_text(root / "collectd.conf", rooted(row.conf, root.path()));
    fs::create_directories(root / "data/h");
    testing_support::write_settings(
        root / "settings.toml",
        testing_support::valid_settings(root.path(), "host = \"h\"\ngraph_jobs = 1\n"));
    std::string answer = row.answer;
    testing_support::FakeDaemon daemon(testing_support::FakeDaemon::listen_unix(root / "sock"),
                                       [&answer](const std::string&) { return answer; });

    const auto result = testing_support::run_kelmotra(
        {"1h"}, {{"KELMOTRA_CONFIG", root / "settings.toml"}}, root.path());
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fs::exists(root / "work/kelmotra.zip"));
    std::vector<std::string> flush_warnings;
    for (const std::string& line : warning_lines(result.err)) {
      if (line.find(" - collectd_flush.flush - ") != std::string::npos) {
        flush_warnings.push_back(line);
      }
    }
    ASSERT_EQ(flush_warnings.size(), 1u) << result.err;
    EXPECT_NE(flush_warnings[0].find(rooted(row.warning, root.path())), std::string::npos)
        << flush_warnings[0];
    for (char control : {'\x1b', '\x07', '\x01', '\r'}) {
      EXPECT_EQ(result.err.find(control), std::string::npos) << "a raw control byte in the log";
    }
    EXPECT_LT(result.peak_kib, kPeakCeilingKib);
    EXPECT_LT(result.processor_seconds, kTimeCeilingSeconds);
    std::printf("[ figures  ] %s: peak %ld KiB, %.2f s (%.2f s of processor time)\n",
                row.name.c_str(), result.peak_kib, result.seconds, result.processor_seconds);
  }
}

}  // namespace
}  // namespace kelmotra
