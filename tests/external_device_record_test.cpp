#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "base/child_process.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "findings/record_findings.h"
#include "records/generate_external_device_record.h"
#include "records/lines_containing.h"
#include "records/login_history.h"
#include "temp_folder.h"
#include "unprivileged.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;

using testing_support::find_on_path;
using testing_support::read_bytes;
using testing_support::write_bytes;

// How far `body`, run in a forked child with the log sent to /dev/null, raised
// that child's peak resident size (KiB) above the size it inherited; -1 when it
// threw or the child did not answer.
long peak_growth_kib(const std::function<void()>& body) {
  int report[2] = {-1, -1};
  if (::pipe(report) != 0) return -1;
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    ::close(report[0]);
    rusage before{};
    ::getrusage(RUSAGE_SELF, &before);  // after fork the peak starts at the size inherited
    const int null_fd = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null_fd >= 0) ::dup2(null_fd, STDERR_FILENO);
    long grown_kib = -1;
    try {
      body();
      rusage after{};
      ::getrusage(RUSAGE_SELF, &after);
      grown_kib = after.ru_maxrss - before.ru_maxrss;
    } catch (...) {
      grown_kib = -1;  // the body failed: no figure
    }
    static_cast<void>(::write(report[1], &grown_kib, sizeof grown_kib));
    ::_exit(0);
  }
  ::close(report[1]);
  long grown_kib = -1;
  const ssize_t got = ::read(report[0], &grown_kib, sizeof grown_kib);
  ::close(report[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  return got == static_cast<ssize_t>(sizeof grown_kib) ? grown_kib : -1;
}

// A temporary output folder and a folder of stand-in tools; PATH is restored afterwards.
class RecordTest : public ::testing::Test {
 protected:
  // mkdtemp replaces the X characters in place, which is why the template is a writable array and
  // not a string literal.
  void SetUp() override {
    char tmpl[] = "/tmp/kelmotra-records-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    out_ = root_ + "/out";
    bin_ = root_ + "/bin";
    fs::create_directories(out_);
    fs::create_directories(bin_);
    const char* path = std::getenv("PATH");
    // PATH may be unset, in which case getenv returns null; the fallback keeps the string valid
    // and still reaches the usual tool folders.
    saved_path_ = path ? path : "/usr/bin:/bin";
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    // out_ and bin_ both lie under root_, so this one call removes the records and the scripts
    // together.
    fs::remove_all(root_);
  }
  // Writes an executable shell script to bin_. It has no effect until PATH includes that folder,
  // so a test calls use_stand_ins() as well.
  void tool(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    write_bytes(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  // Stand-ins first on PATH, the real tools (wc, grep) after them.
  void use_stand_ins() { ::setenv("PATH", (bin_ + ":" + saved_path_).c_str(), 1); }
  std::string file(const std::string& name) { return read_bytes(out_ + "/" + name); }

  // saved_path_ is the PATH from before the test; it also serves to look up real tools once PATH
  // points elsewhere.
  std::string root_, out_, bin_, saved_path_;
};

TEST_F(RecordTest, WritesTheThreeRecordsFromTheToolsOutput) {
  // `last` notes how large usercount.txt is while it runs: it must already be empty.
  tool("last",
       "wc -c < '" + out_ + "/usercount.txt' > '" + root_ +
           "/size-seen'\n"
           "printf 'root     pts/0        10.0.0.1   Mon Mar  4 09:00   still logged in\\n'\n"
           "printf 'op\\377\\376     tty1\\n'\n"
           "printf '\\n'\n"
           "printf 'wtmp begins Mon Mar  4 08:00:00 2024\\n'\n");
  // Exits with 3 on other arguments, so the record only comes out right if the tool was called
  // with exactly these.
  tool("ausearch",
       "[ \"$*\" = '--format csv' ] || exit 3\n"
       "printf 'NODE,EVENT,DATE,TIME\\n'\n"
       "printf 'vm,USER_CMD,03/04/2024,09:01:02,ls\\n'\n"
       "printf 'vm,USER_LOGIN,03/04/2024,09:00:00\\n'\n"
       "printf 'vm,USER_CMD,03/04/2024,09:05:00,id\\n'\n");
  // The octal escapes write an em dash in UTF-8 and the byte 0xFF, which is never valid UTF-8, to
  // show that the output is copied without conversion.
  tool("aureport",
       "[ \"$*\" = '-i --executable --summary' ] || exit 3\n"
       "printf '\\nExecutable Summary Report\\n\\342\\200\\224\\n12  /usr/bin/\\377ls\\n'\n");
  // Runs its arguments unchanged, so the test behaves the same whether or not it runs as root.
  tool("sudo", "exec \"$@\"\n");
  // Old contents of 5001 bytes: if they were still there while `last` runs, size-seen would hold
  // that number instead of 0.
  write_bytes(out_ + "/usercount.txt", std::string(5000, 'x') + "\n");
  // This stale line contains USER_CMD, so it would pass the filter and show up if the new record
  // were appended to the old one.
  write_bytes(out_ + "/usercmd.csv", "old,USER_CMD\n");
  use_stand_ins();

  testing::internal::CaptureStderr();
  const RecordsFound read = ExternalDeviceRecord(out_, "-8760h").Record();
  EXPECT_TRUE(read.login_history);
  EXPECT_TRUE(read.audit_log);
  const std::string log = testing::internal::GetCapturedStderr();

  const std::string history =
      "root     pts/0        10.0.0.1   Mon Mar  4 09:00   still logged in\n"
      "op\xff\xfe     tty1\n"
      "\n"
      "wtmp begins Mon Mar  4 08:00:00 2024\n";
  // Of the four lines only root and op are logins; the blank line and the closing "wtmp begins"
  // line are copied but not counted.
  EXPECT_EQ(file("usercount.txt"), "用户登录总计数： 2\n\n\n" + history);
  EXPECT_EQ(read_bytes(root_ + "/size-seen"), "0\n");
  // The CSV header and the USER_LOGIN line are filtered out, and a line feed opens the record.
  EXPECT_EQ(file("usercmd.csv"),
            "\nvm,USER_CMD,03/04/2024,09:01:02,ls\nvm,USER_CMD,03/04/2024,09:05:00,id\n");
  // Two line feeds lead the file: one from the record and one that the report itself starts with.
  EXPECT_EQ(file("useCmdSummary.txt"),
            "\n\nExecutable Summary Report\n\xe2\x80\x94\n12  /usr/bin/\xffls\n");

  // Listing the whole folder also reveals a leftover temporary file. The names are sorted because
  // directory_iterator gives them in no set order.
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"useCmdSummary.txt", "usercmd.csv", "usercount.txt"}));

  // Each search starts just past the previous hit, so a message logged too early counts as
  // missing.
  size_t at = 0;
  for (const char* message : {"get in devicesamples", "get in userLoginCounts",
                              "get in useCmdHistory", "get in useCmdSummary"}) {
    size_t found =
        log.find(std::string(" - generate_external_device_record.ExternalDeviceRecord - INFO - ") +
                     message + "\n",
                 at);
    ASSERT_NE(found, std::string::npos) << message << " missing or out of order in:\n" << log;
    at = found + 1;
  }
}

TEST_F(RecordTest, MissingToolsLeaveTheFixedTextAndTheRunGoesOn) {
  // Only the shell's helpers are reachable: no last, ausearch, aureport or sudo.
  for (const char* helper : {"wc", "grep"}) {
    // Looked up on the saved PATH and linked into bin_, which then becomes the whole PATH; the
    // missing tools stay unreachable even on a machine that has them.
    const std::string real = find_on_path(helper, saved_path_);
    ASSERT_FALSE(real.empty()) << helper;
    fs::create_symlink(real, bin_ + "/" + helper);
  }
  ::setenv("PATH", bin_.c_str(), 1);

  testing::internal::CaptureStderr();
  const RecordsFound found = ExternalDeviceRecord(out_).Record();
  const std::string log = testing::internal::GetCapturedStderr();
  // The findings say the records could not be read.
  EXPECT_FALSE(found.login_history);
  EXPECT_FALSE(found.audit_log);

  // Each record is still created, with a count of 0 or just its opening line feed, although none
  // of the tools could run.
  EXPECT_EQ(file("usercount.txt"), "用户登录总计数： 0\n\n\n");
  EXPECT_EQ(file("usercmd.csv"), "\n");
  EXPECT_EQ(file("useCmdSummary.txt"), "\n");
  EXPECT_NE(log.find("get in useCmdSummary"), std::string::npos) << log;
  EXPECT_NE(log.find(" - WARNING - login history not read: cannot run last"), std::string::npos)
      << log;
}

// wtmpdb's `last` on a host without its database: one warning naming the
// database instead of the tool's own error line, and no logins counted.
TEST_F(RecordTest, LastWithoutItsDatabaseIsOneWarningNamingIt) {
  // Reproduces the tool's failure: a message on stderr, nothing on stdout and exit status 1.
  tool("last",
       "echo 'open_database_ro: Cannot open database (/var/log/wtmp.db): unable to open database "
       "file' >&2\n"
       "exit 1\n");
  use_stand_ins();

  testing::internal::CaptureStderr();
  // Only the login step is called, so the missing audit tools cannot add warnings of their own.
  ExternalDeviceRecord(out_).userLoginCounts();
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(file("usercount.txt"), "用户登录总计数： 0\n\n\n");
  // The stderr capture works on the file descriptor, so a line the child printed there directly
  // would be seen here too.
  EXPECT_EQ(log.find("open_database_ro"), std::string::npos) << log;
  const std::string warning =
      " - WARNING - login history not read: last cannot open its login database "
      "/var/log/wtmp.db";
  const size_t at = log.find(warning);
  ASSERT_NE(at, std::string::npos) << log;
  // Searching on from just past the first warning proves that there is no second one.
  EXPECT_EQ(log.find(" - WARNING - ", at + 1), std::string::npos) << log;
}

// What util-linux's and wtmpdb's `last` print, and how many logins that is.
TEST(CountLoginEntriesTest, CountsLoginsOnly) {
  struct Row {
    const char* name;
    std::string history;
    size_t logins;
  };
  // The rows pin down what is not a login: blank lines, the pseudo-users reboot, shutdown and
  // s-reboot, the closing "begins" line and the notice of an empty database. They also hold
  // lookalikes that do count, such as a user named begins, or the words "has no entries" in a
  // history of two lines.
  const std::vector<Row> rows = {
      {"empty output (no last)", "", 0},
      {"util-linux, no logins", "\nwtmp begins Tue May 20 00:00:00 2025\n", 0},
      {"wtmpdb, a boot only",
       "s-reboot system boot  6.18.44 Fri Dec 18 03:51 - still running\n\n"
       "/var/log/wtmp.db begins Fri Dec 18 03:51:58 2026\n",
       0},
      {"util-linux, logins between boots",
       "root     pts/0        10.0.0.1         Mon Mar  4 09:00   still logged in\n"
       "reboot   system boot  6.1.0-18-amd64   Mon Mar  4 08:59   still running\n"
       "op       tty1                          Mon Mar  4 08:00 - down   (00:58)\n"
       "shutdown system down  6.1.0-18-amd64   Mon Mar  4 08:58 - 08:59  (00:00)\n"
       "\nwtmp begins Mon Mar  4 07:00:00 2024\n",
       2},
      {"wtmpdb, logins and a user called begins",
       "op       ssh    10.0.0.2         Fri Dec 18 03:52 - 03:55  (00:03)\n"
       "begins   tty1                    Fri Dec 18 03:53   still logged in\n"
       "reboot   system boot  6.12.41    Fri Dec 18 03:51 - still running\n"
       "\n/var/log/wtmp.db begins Fri Dec 18 03:51:58 2026\n",
       2},
      {"no closing line: every non-blank line but the pseudo-users",
       "root     pts/0    Mon Mar  4 09:00\n\nreboot   system boot\nop       tty1\n", 2},
      {"wtmpdb, an empty database: its notice alone", "/var/lib/wtmpdb/wtmp.db has no entries\n",
       0},
      {"the notice's words in a history of two lines", "op       has no entries\nroot     tty1\n",
       2},
      {"a last line without its line feed", "root     pts/0\nop       tty1", 2},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(count_login_entries(row.history), row.logins) << row.name;
    // The same history as `last` streams it, a byte at a time.
    LoginCounter counter;
    // Single bytes put a chunk boundary at every possible place, so the counter has to carry an
    // unfinished line from one call to the next. Each view points at the loop's own variable and
    // is valid only for that call.
    for (char c : row.history) counter.add(std::string_view(&c, 1));
    // The last line may lack its line feed, as in the final row, and must still be counted once
    // finish() is called.
    EXPECT_EQ(counter.finish(), row.logins) << row.name << ", byte by byte";
  }
}

// wtmpdb's `last` on an empty database prints a notice, not a login; it is
// still copied into the record.
TEST_F(RecordTest, WtmpdbNoticeOfAnEmptyDatabaseCountsNoLogin) {
  tool("last", "printf '/var/lib/wtmpdb/wtmp.db has no entries\\n'\n");
  use_stand_ins();

  testing::internal::CaptureStderr();
  ExternalDeviceRecord(out_).userLoginCounts();
  const std::string log = testing::internal::GetCapturedStderr();

  // The notice is kept in the record even though the count above it is 0.
  EXPECT_EQ(file("usercount.txt"),
            "用户登录总计数： 0\n\n\n/var/lib/wtmpdb/wtmp.db has no entries\n");
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
}

// A long login history passes through a file, never whole through memory: the
// record of 72 MB of history costs a child process a few MB at most, where
// holding the history would cost it twice its size.
TEST_F(RecordTest, LongHistoryKeepsMemoryFlat) {
  constexpr long kLines = 1000000;
  const std::string line =
      "op       pts/0        10.0.0.1         Mon Mar  4 09:00   still logged in";
  tool("last", "yes '" + line + "' | head -n " + std::to_string(kLines) + "\n");
  use_stand_ins();

  const long grown_kib = peak_growth_kib([&] { ExternalDeviceRecord(out_).userLoginCounts(); });
  ASSERT_GE(grown_kib, 0) << "the records failed";
  EXPECT_LT(grown_kib, 16 * 1024) << "the history was held in memory";

  const std::string head = "用户登录总计数： " + std::to_string(kLines) + "\n\n\n";
  const std::string path = out_ + "/usercount.txt";
  EXPECT_EQ(fs::file_size(path), head.size() + kLines * (line.size() + 1));
  std::ifstream in(path, std::ios::binary);
  std::string start(head.size() + line.size() + 1, '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_EQ(start, head + line + "\n");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out_)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"usercount.txt"}) << "a temporary file was left";
}

// The lines of the stream that hold `needle`, as LinesContaining passes them,
// the stream handed over a byte at a time through a buffer of `buffer_bytes`.
std::string lines_containing_bytewise(const std::string& stream, size_t buffer_bytes) {
  const UniqueFd file(::memfd_create("lines", MFD_CLOEXEC));
  LinesContaining filter("USER_CMD", file.get(), "a memory file", buffer_bytes);
  for (char c : stream) filter.add(std::string_view(&c, 1));
  filter.finish();
  ::lseek(file.get(), 0, SEEK_SET);
  return read_all(file.get(), kToTheEnd, "a memory file");
}

// What ausearch and aureport print, how they end, and who runs them: the user
// commands kept (the lines holding USER_CMD, byte for byte), the summary, the
// findings' reason and the one warning; nothing but log lines on the console.
TEST_F(RecordTest, AuditRecordsKeepTheUserCommandLinesByteForByte) {
  using namespace std::string_literals;
  const std::string long_line = std::string(3 * kLineBufferBytes, 'x') + ",USER_CMD";
  const std::string long_other = std::string(2 * kLineBufferBytes, 'y');
  const std::string unreadable = "无法读取审计日志（aureport 未能读出），用户执行的命令没有记录";
  struct Row {
    const char* name;
    std::string search;       // what ausearch prints
    std::string search_end;   // shell lines after that
    std::string summary_end;  // shell lines after aureport's report
    std::string commands;     // usercmd.csv after its line feed
    std::string reason;       // the 操作记录 item, with auditd running
    std::string warning;      // in the one warning line, or empty for none
    bool as_nobody_without_sudo = false;
    std::chrono::milliseconds time_limit = kRecordToolTimeLimit;
  };
  const std::vector<Row> rows = {
      {"ordinary lines",
       "NODE,EVENT,DATE,TIME\nvm,USER_CMD,03/04/2024,09:01:02,ls\n"
       "vm,USER_LOGIN,03/04/2024,09:00:00\nvm,USER_CMD,03/04/2024,09:05:00,id\n",
       "", "", "vm,USER_CMD,03/04/2024,09:01:02,ls\nvm,USER_CMD,03/04/2024,09:05:00,id\n", "", ""},
      {"invalid UTF-8 and a NUL byte", "vm,USER_CMD,op\xff\xfe,\0ls\nvm,USER_LOGIN,\0\xff\n"s, "",
       "", "vm,USER_CMD,op\xff\xfe,\0ls\n"s, "", ""},
      {"lines longer than the buffer",
       long_line + "\n" + long_other + "\nvm,USER_CMD,id\nUSER_CMD" + long_other + "\n", "", "",
       long_line + "\nvm,USER_CMD,id\nUSER_CMD" + long_other + "\n", "", ""},
      {"a last line without its line feed", "vm,USER_LOGIN\nvm,USER_CMD,ls", "", "",
       "vm,USER_CMD,ls\n", "", ""},
      {"no USER_CMD line", "NODE,EVENT\nvm,USER_LOGIN,03/04/2024,09:00:00\nvm,USER_CM,D\n", "", "",
       "", "", ""},
      {"a failing ausearch", "vm,USER_CMD,ls\n", "echo 'ausearch: cannot\tread' >&2\nexit 1\n", "",
       "vm,USER_CMD,ls\n", "", "exited 1: ausearch: cannot\\x09read"},
      {"a failing aureport", "", "", "echo 'Error opening /var/log/audit/audit.log' >&2\nexit 1\n",
       "", unreadable, "exited 1: Error opening /var/log/audit/audit.log"},
      {"an ausearch that does not end", "", "exec sleep 1000\n", "", "", "",
       "ausearch --format csv did not end within 1 s and was stopped", false,
       std::chrono::seconds(1)},
      {"a user other than root without sudo", "vm,USER_CMD,ls\n", "", "", "",
       "sudo 未安装，无法读取审计日志，用户执行的命令没有记录", "not read: sudo is not installed",
       true},
  };
  const std::string summary = "Executable Summary Report\n12  /usr/bin/ls\n";
  // The unprivileged user reaches the tools and writes the records.
  ASSERT_TRUE(testing_support::give_to_unprivileged(root_));
  ASSERT_TRUE(testing_support::give_to_unprivileged(out_));
  tool("last", "exit 0\n");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    for (const auto& entry : fs::directory_iterator(out_)) fs::remove(entry.path());
    write_bytes(root_ + "/search", row.search);
    tool("ausearch",
         "[ \"$*\" = '--format csv' ] || exit 3\ncat '" + root_ + "/search'\n" + row.search_end);
    tool("aureport", "[ \"$*\" = '-i --executable --summary' ] || exit 3\nprintf '%s' '" + summary +
                         "'\n" + row.summary_end);
    const std::string log_path = root_ + "/log";
    fs::remove(log_path);
    RecordsFound found;
    if (row.as_nobody_without_sudo) {
      fs::remove(bin_ + "/sudo");
      const std::string answer = testing_support::run_unprivileged([&] {
        ::setenv("PATH", bin_.c_str(), 1);  // the stand-ins, and no sudo
        const UniqueFd log(
            ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
        ::dup2(log.get(), STDERR_FILENO);
        ExternalDeviceRecord record(out_);
        const RecordsFound got = record.Record();
        return std::string(got.sudo_missing ? "s" : "-") + (got.audit_log ? "a" : "-");
      });
      ASSERT_EQ(answer.size(), 2u) << answer;
      found.sudo_missing = answer[0] == 's';
      found.audit_log = answer[1] == 'a';
    } else {
      tool("sudo", "exec \"$@\"\n");
      use_stand_ins();
      testing::internal::CaptureStderr();
      ExternalDeviceRecord record(out_);
      record.time_limit = row.time_limit;
      found = record.Record();
      write_bytes(log_path, testing::internal::GetCapturedStderr());
      ::setenv("PATH", saved_path_.c_str(), 1);
    }
    const std::string log = read_bytes(log_path);

    EXPECT_EQ(file("usercmd.csv"), "\n" + row.commands);
    EXPECT_EQ(file("useCmdSummary.txt"), row.as_nobody_without_sudo ? "\n" : "\n" + summary);
    found.audit_daemon = true;
    std::string reason;
    for (const Finding& item : record_findings(found)) {
      if (item.subject == "操作记录") reason = item.text;
    }
    EXPECT_EQ(reason, row.reason);
    std::istringstream lines(log);
    size_t warnings = 0;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_NE(line.find(" - generate_external_device_record.ExternalDeviceRecord - "),
                std::string::npos)
          << "not a log line: " << line;
      if (line.find(" - WARNING - ") == std::string::npos) continue;
      ++warnings;
      if (!row.warning.empty()) {
        EXPECT_NE(line.find(row.warning), std::string::npos) << line;
      }
    }
    // Without sudo each audit tool says so once.
    EXPECT_EQ(warnings, row.warning.empty() ? 0u : row.as_nobody_without_sudo ? 2u : 1u) << log;

    if (row.search_end.empty() && !row.as_nobody_without_sudo) {
      EXPECT_EQ(lines_containing_bytewise(row.search, 16), row.commands) << "byte by byte";
    }
  }
}

// An audit search of any size passes through memory piece by piece: 200 MB of
// output, a 50 MB line without USER_CMD among it, cost a child process a few
// MB at most.
TEST_F(RecordTest, LongAuditSearchKeepsMemoryFlat) {
  const std::string kept = "vm,USER_CMD,03/04/2024,09:01:02,/usr/bin/ls";
  const std::string other = "vm,USER_LOGIN,03/04/2024,09:00:00,op,pts/0,10.0.0.1,success";
  const std::string padded = kept + std::string(1000 - 9 * 100 - kept.size() - 1, ' ');
  std::string block;  // nine others and one kept line, a thousand bytes with yes's line feed
  for (int i = 0; i < 9; ++i) block += other + std::string(40, ' ') + "\\n";
  block += padded;
  ASSERT_EQ(other.size() + 40 + 1, 100u);
  constexpr long kBlocks = 75000;  // 75 MB on each side of the long line
  const std::string blocks =
      "yes \"$(printf '" + block + "')\" | head -c " + std::to_string(kBlocks * 1000) + "\n";
  tool("ausearch", "[ \"$*\" = '--format csv' ] || exit 3\n" + blocks +
                       "head -c 50000000 /dev/zero | tr '\\000' x; echo\n" + blocks);
  tool("sudo", "exec \"$@\"\n");
  use_stand_ins();

  const long grown_kib = peak_growth_kib([&] { ExternalDeviceRecord(out_).useCmdHistory(); });
  ASSERT_GE(grown_kib, 0) << "the records failed";
  EXPECT_LT(grown_kib, 16 * 1024) << "the audit search was held in memory";

  const std::string path = out_ + "/usercmd.csv";
  EXPECT_EQ(fs::file_size(path), 1 + 2 * kBlocks * (padded.size() + 1));
  std::ifstream in(path, std::ios::binary);
  std::string start(1 + 2 * (padded.size() + 1), '\0');
  in.read(start.data(), static_cast<std::streamsize>(start.size()));
  EXPECT_EQ(start, "\n" + padded + "\n" + padded + "\n");
}

// The output folder is not created on demand: the first record to be written fails and its path
// appears in the message.
TEST_F(RecordTest, UncreatableRecordFileIsAFailureNamingIt) {
  const std::string missing = root_ + "/missing";
  try {
    ExternalDeviceRecord(missing).Record();
    FAIL() << "no failure";
  } catch (const Failure& failure) {
    EXPECT_NE(std::string(failure.what()).find(missing + "/usercount.txt"), std::string::npos)
        << failure.what();
  }
}

TEST(SuperuserArgvTest, SudoOnlyWithoutRootRights) {
  const std::vector<std::string> report = {"aureport", "-i", "--executable", "--summary"};
  EXPECT_EQ(superuser_argv(report, false),
            (std::vector<std::string>{"sudo", "aureport", "-i", "--executable", "--summary"}));
  EXPECT_EQ(superuser_argv(report, true), report);
}

// The real login and audit tools of this machine, `last` reading a login
// database of the test's own (util-linux's wtmp file, or wtmpdb's database with
// one boot entry): every Debian release this runs on has a `last`, so a missing
// one fails. ausearch reads its standard input instead of the audit log when
// that is a pipe; the records give every tool /dev/null.
TEST_F(RecordTest, RealTools) {
  const std::string real_last = find_on_path("last", saved_path_);
  ASSERT_FALSE(real_last.empty()) << "no `last` on PATH: Debian 12 has it in util-linux, Debian 13 "
                                     "in wtmpdb (bash scripts/install-deps.sh)";
  for (const char* tool_name : {"ausearch", "aureport"}) {
    if (find_on_path(tool_name, saved_path_).empty()) GTEST_SKIP() << tool_name << " not installed";
  }
  if (!running_as_root() && find_on_path("sudo", saved_path_).empty()) GTEST_SKIP() << "no sudo";
  const bool wtmpdb = fs::path(fs::canonical(real_last)).filename() == "wtmpdb";
  const std::string database = root_ + (wtmpdb ? "/wtmp.db" : "/wtmp");
  if (wtmpdb) {
    ChildOptions quiet;
    quiet.discard_stdout = true;
    ASSERT_EQ(run_child({"wtmpdb", "boot", "-f", database}, quiet).exit_status, 0);
  } else {
    write_bytes(database, "");
  }
  tool("last", "exec '" + real_last + "' -f '" + database + "' \"$@\"\n");
  use_stand_ins();

  testing::internal::CaptureStderr();
  ExternalDeviceRecord(out_).Record();
  const std::string log = testing::internal::GetCapturedStderr();
  // The audit tools may find no audit log on a test machine; `last` is fine.
  EXPECT_EQ(log.find(" - WARNING - login history"), std::string::npos) << log;
  std::istringstream log_lines(log);
  for (std::string line; std::getline(log_lines, line);) {
    EXPECT_NE(line.find(" - generate_external_device_record.ExternalDeviceRecord - "),
              std::string::npos)
        << "not a log line: " << line;
  }

  const std::string counts = file("usercount.txt");
  const std::string head = "用户登录总计数： 0\n\n\n";
  ASSERT_EQ(counts.compare(0, head.size(), head), 0) << counts;
  const std::string closing = "\n" + (wtmpdb ? database : std::string("wtmp")) + " begins ";
  EXPECT_NE(counts.find(closing), std::string::npos) << counts;

  const std::string commands = file("usercmd.csv");
  ASSERT_FALSE(commands.empty());
  EXPECT_EQ(commands[0], '\n');
  std::istringstream lines(commands.substr(1));
  for (std::string line; std::getline(lines, line);) {
    EXPECT_NE(line.find("USER_CMD"), std::string::npos) << line;
  }
  const std::string summary = file("useCmdSummary.txt");
  ASSERT_FALSE(summary.empty());
  EXPECT_EQ(summary[0], '\n');
}

}  // namespace
}  // namespace kelmotra
