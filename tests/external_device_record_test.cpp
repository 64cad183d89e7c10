#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "records/generate_external_device_record.h"
#include "base/child_process.h"
#include "base/failure.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;

using testing_support::read_bytes;
using testing_support::write_bytes;

// The first `name` on `path_list`, or empty.
std::string find_on_path(const std::string& name, const std::string& path_list) {
  std::istringstream dirs(path_list);
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

// A temporary output folder and a folder of stand-in tools; PATH is restored afterwards.
class RecordTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelmotra-records-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    out_ = root_ + "/out";
    bin_ = root_ + "/bin";
    fs::create_directories(out_);
    fs::create_directories(bin_);
    const char* path = std::getenv("PATH");
    saved_path_ = path ? path : "/usr/bin:/bin";
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    fs::remove_all(root_);
  }
  void tool(const std::string& name, const std::string& body) {
    const std::string path = bin_ + "/" + name;
    write_bytes(path, "#!/bin/sh\n" + body);
    ::chmod(path.c_str(), 0755);
  }
  // Stand-ins first on PATH, the real tools (wc, grep) after them.
  void use_stand_ins() { ::setenv("PATH", (bin_ + ":" + saved_path_).c_str(), 1); }
  std::string file(const std::string& name) { return read_bytes(out_ + "/" + name); }

  std::string root_, out_, bin_, saved_path_;
};

TEST_F(RecordTest, WritesTheThreeRecordsFromTheToolsOutput) {
  // `last` notes how large usercount.txt is while it runs: it must already be empty.
  tool("last",
       "wc -c < '" + out_ + "/usercount.txt' > '" + root_ + "/size-seen'\n"
       "printf 'root     pts/0        10.0.0.1   Mon Mar  4 09:00   still logged in\\n'\n"
       "printf 'op\\377\\376     tty1\\n'\n"
       "printf '\\n'\n"
       "printf 'wtmp begins Mon Mar  4 08:00:00 2024\\n'\n");
  tool("ausearch",
       "[ \"$*\" = '--format csv' ] || exit 3\n"
       "printf 'NODE,EVENT,DATE,TIME\\n'\n"
       "printf 'vm,USER_CMD,03/04/2024,09:01:02,ls\\n'\n"
       "printf 'vm,USER_LOGIN,03/04/2024,09:00:00\\n'\n"
       "printf 'vm,USER_CMD,03/04/2024,09:05:00,id\\n'\n");
  tool("aureport",
       "[ \"$*\" = '-i --executable --summary' ] || exit 3\n"
       "printf '\\nExecutable Summary Report\\n\\342\\200\\224\\n12  /usr/bin/\\377ls\\n'\n");
  tool("sudo", "exec \"$@\"\n");
  write_bytes(out_ + "/usercount.txt", std::string(5000, 'x') + "\n");
  write_bytes(out_ + "/usercmd.csv", "old,USER_CMD\n");
  use_stand_ins();

  testing::internal::CaptureStderr();
  ExternalDeviceRecord(out_, "-8760h").Record();
  const std::string log = testing::internal::GetCapturedStderr();

  const std::string history =
      "root     pts/0        10.0.0.1   Mon Mar  4 09:00   still logged in\n"
      "op\xff\xfe     tty1\n"
      "\n"
      "wtmp begins Mon Mar  4 08:00:00 2024\n";
  EXPECT_EQ(file("usercount.txt"), "用户登录总计数： 4\n\n\n" + history);
  EXPECT_EQ(read_bytes(root_ + "/size-seen"), "0\n");
  EXPECT_EQ(file("usercmd.csv"),
            "\nvm,USER_CMD,03/04/2024,09:01:02,ls\nvm,USER_CMD,03/04/2024,09:05:00,id\n");
  EXPECT_EQ(file("useCmdSummary.txt"),
            "\n\nExecutable Summary Report\n\xe2\x80\x94\n12  /usr/bin/\xffls\n");

  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out_)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"useCmdSummary.txt", "usercmd.csv", "usercount.txt"}));

  size_t at = 0;
  for (const char* message : {"get in devicesamples", "get in userLoginCounts", "get in useCmdHistory",
                              "get in useCmdSummary"}) {
    size_t found = log.find(
        std::string(" - generate_external_device_record.ExternalDeviceRecord - INFO - ") + message +
            "\n",
        at);
    ASSERT_NE(found, std::string::npos) << message << " missing or out of order in:\n" << log;
    at = found + 1;
  }
}

TEST_F(RecordTest, MissingToolsLeaveTheFixedTextAndTheRunGoesOn) {
  // Only the shell's helpers are reachable: no last, ausearch, aureport or sudo.
  for (const char* helper : {"wc", "grep"}) {
    const std::string real = find_on_path(helper, saved_path_);
    ASSERT_FALSE(real.empty()) << helper;
    fs::create_symlink(real, bin_ + "/" + helper);
  }
  ::setenv("PATH", bin_.c_str(), 1);

  testing::internal::CaptureStderr();
  ExternalDeviceRecord(out_).Record();
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(file("usercount.txt"), "用户登录总计数： 0\n\n\n");
  EXPECT_EQ(file("usercmd.csv"), "\n");
  EXPECT_EQ(file("useCmdSummary.txt"), "\n");
  EXPECT_NE(log.find("get in useCmdSummary"), std::string::npos) << log;
}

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

TEST(SuperuserCommandTest, SudoOnlyWithoutRootRights) {
  EXPECT_EQ(superuser_command("aureport -i --executable --summary", false),
            "sudo aureport -i --executable --summary");
  EXPECT_EQ(superuser_command("aureport -i --executable --summary", true),
            "aureport -i --executable --summary");
}

// The real login and audit tools of this machine. ausearch reads its standard
// input instead of the audit log when that is a pipe, so it gets /dev/null here.
TEST_F(RecordTest, RealTools) {
  for (const char* tool_name : {"last", "ausearch", "aureport"}) {
    if (find_on_path(tool_name, saved_path_).empty()) GTEST_SKIP() << tool_name << " not installed";
  }
  if (!running_as_root() && find_on_path("sudo", saved_path_).empty()) GTEST_SKIP() << "no sudo";
  int saved_stdin = ::dup(STDIN_FILENO);
  int null_fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(null_fd, 0);
  ::dup2(null_fd, STDIN_FILENO);
  ::close(null_fd);
  ExternalDeviceRecord(out_).Record();
  ::dup2(saved_stdin, STDIN_FILENO);
  ::close(saved_stdin);

  const std::string counts = file("usercount.txt");
  const std::string head = "用户登录总计数： ";
  ASSERT_EQ(counts.compare(0, head.size(), head), 0) << counts;
  const size_t digits_end = counts.find_first_not_of("0123456789", head.size());
  ASSERT_GT(digits_end, head.size()) << counts;
  ASSERT_EQ(counts.compare(digits_end, 3, "\n\n\n"), 0) << counts;
  const std::string history = counts.substr(digits_end + 3);
  EXPECT_EQ(std::stoul(counts.substr(head.size(), digits_end - head.size())),
            static_cast<unsigned long>(std::count(history.begin(), history.end(), '\n')))
      << counts;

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
