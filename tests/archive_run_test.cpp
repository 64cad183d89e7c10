#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <thread>

#include "archive_helpers.h"

extern char** environ;

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::files_containing;
using testing_support::read_bytes;
using testing_support::ScratchFolder;
using testing_support::tree;
using testing_support::unzip_all;
using testing_support::write_text;
using testing_support::zip_names;

constexpr char kPassword[] = "73915064";

// Reads /proc/*/cmdline and /proc/*/environ of every process over and over until
// stopped, noting each one that holds `needle`, and counting the rounds in which some
// command line held `witness` (proof that the rounds overlapped the watched program).
class ProcessWatcher {
 public:
  ProcessWatcher(std::string needle, std::string witness)
      : needle_(std::move(needle)), witness_(std::move(witness)) {
    thread_ = std::thread([this] {
      while (!stop_) sample();
    });
  }
  ~ProcessWatcher() { stop(); }
  ProcessWatcher(const ProcessWatcher&) = delete;
  ProcessWatcher& operator=(const ProcessWatcher&) = delete;

  void stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  int witnessed_rounds() const { return witnessed_; }
  std::vector<std::string> hits() {
    std::lock_guard<std::mutex> lock(mutex_);
    return hits_;
  }

 private:
  void sample() {
    DIR* proc = ::opendir("/proc");
    if (!proc) return;
    bool witnessed = false;
    while (struct dirent* entry = ::readdir(proc)) {
      if (!std::isdigit(static_cast<unsigned char>(entry->d_name[0]))) continue;
      for (const char* file : {"cmdline", "environ"}) {
        const std::string path = std::string("/proc/") + entry->d_name + "/" + file;
        const std::string text = read_bytes(path);
        if (file == std::string("cmdline") && text.find(witness_) != std::string::npos) {
          witnessed = true;
        }
        if (text.find(needle_) != std::string::npos) {
          std::lock_guard<std::mutex> lock(mutex_);
          hits_.push_back(path + ": " +
                          read_bytes(std::string("/proc/") + entry->d_name + "/comm"));
        }
      }
    }
    ::closedir(proc);
    if (witnessed) ++witnessed_;
  }

  std::string needle_;
  std::string witness_;
  std::atomic<bool> stop_{false};
  std::atomic<int> witnessed_{0};
  std::mutex mutex_;
  std::vector<std::string> hits_;
  std::thread thread_;
};

// Starts the built program with the given settings file, its output going to files.
pid_t start_run(const std::string& settings, const std::string& out, const std::string& err) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    if (std::strncmp(*e, "KELMOTRA_CONFIG=", 16) != 0) env.emplace_back(*e);
  }
  env.push_back("KELMOTRA_CONFIG=" + settings);
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  std::string program = KELMOTRA_RUN_PATH;
  std::string period = "1h";
  char* argv[] = {program.data(), period.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

TEST(ArchiveRunTest, RunLeavesOnlyTheArchiveAndThePasswordShowsNowhere) {
  ScratchFolder scratch("archive-run");
  const std::string root = scratch.path();
  const std::string work = root + "/work";
  const std::string settings = root + "/kelmotra.toml";
  write_text(settings, "work_path = \"" + work + "\"\n" + "data_directory = \"" + root +
                           "/data\"\n" + "zip_password = \"" + kPassword + "\"\n" +
                           "[company_info]\nname = \"测试公司\"\naddress = \"地址\"\n"
                           "contact = \"010-1234\"\nemail = \"ops@example.com\"\n");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  fs::create_directories(root + "/data/" + host);  // a host without metrics: warnings only
  write_text(work + "/stray.txt", "left here before the run\n");

  ProcessWatcher watcher(kPassword, KELMOTRA_RUN_PATH);
  const pid_t pid = start_run(settings, root + "/stdout.txt", root + "/stderr.txt");
  ASSERT_GT(pid, 0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  watcher.stop();

  const std::string out = read_bytes(root + "/stdout.txt");
  const std::string err = read_bytes(root + "/stderr.txt");
  ASSERT_TRUE(WIFEXITED(status)) << err;
  ASSERT_EQ(WEXITSTATUS(status), 0) << err;
  EXPECT_GT(watcher.witnessed_rounds(), 0) << "no sample was taken while the run was going";
  EXPECT_EQ(watcher.hits(), std::vector<std::string>{});
  EXPECT_EQ(out.find(kPassword), std::string::npos) << out;
  EXPECT_EQ(err.find(kPassword), std::string::npos) << err;

  EXPECT_EQ(tree(work), (std::vector<std::string>{"images/", "kelmotra.zip"}));
  EXPECT_TRUE(files_containing(work, kPassword).empty());

  const std::string prefix = work.substr(1) + "/";
  const std::vector<std::string> names = zip_names(work + "/kelmotra.zip");
  for (const std::string rel :
       {"", "images/", "REPORT.md", "REPORT.html", "REPORT.md.pdf", "stray.txt"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), prefix + rel), names.end()) << rel;
  }

  const std::string extracted = root + "/extracted";
  ASSERT_EQ(unzip_all(work + "/kelmotra.zip", kPassword, extracted), 0);
  EXPECT_EQ(read_bytes(extracted + work + "/stray.txt"), "left here before the run\n");
  EXPECT_NE(read_bytes(extracted + work + "/REPORT.md").find("测试公司"), std::string::npos);
  EXPECT_EQ(files_containing(extracted, kPassword), std::vector<std::string>{});
  EXPECT_NE(unzip_all(work + "/kelmotra.zip", "73915065", root + "/wrong"), 0);
}

}  // namespace
}  // namespace kelmotra
