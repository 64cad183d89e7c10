#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "archive_helpers.h"
#include "program_run.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::files_containing;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::tree;
using testing_support::unzip_all;
using testing_support::write_text;
using testing_support::zip_names;

// A password of twelve random digits: the watcher below looks for the password in
// every process of the machine, so it must be this run's own (another suite beside
// this one may use any fixed one).
std::string unique_password() {
  std::random_device random;
  std::string digits;
  for (int i = 0; i < 12; ++i) digits += static_cast<char>('0' + random() % 10);
  return digits;
}

// Reads /proc/*/cmdline and /proc/*/environ of every process over and over until
// stopped, noting each one that holds `needle`, and counting the rounds in which some
// command line held `witness` (proof that the rounds overlapped the watched program).
class ProcessWatcher {
 public:
  ProcessWatcher(std::string needle, std::string witness)
      : needle_(std::move(needle)), witness_(std::move(witness)) {
    // The thread starts in the constructor body, when every member that sample() uses has been
    // initialised.
    thread_ = std::thread([this] {
      while (!stop_) sample();
    });
  }
  // Destroying a std::thread that is still joinable ends the process, so an early return from a
  // test must also pass through stop().
  ~ProcessWatcher() { stop(); }
  ProcessWatcher(const ProcessWatcher&) = delete;
  ProcessWatcher& operator=(const ProcessWatcher&) = delete;

  void stop() {
    stop_ = true;
    // After the first join the thread is no longer joinable, which lets the destructor call stop()
    // again after a test already has.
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
        // The std::string makes this a comparison of text; two const char pointers would be
        // compared by address.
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
    // A round counts once however many command lines matched, and one that could not open /proc
    // does not count.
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

TEST(ArchiveRunTest, RunLeavesOnlyTheArchiveAndThePasswordShowsNowhere) {
  const std::string password = unique_password();
  TempFolder scratch("archive-run");
  const std::string& root = scratch.path();
  const std::string work = root + "/work";
  const std::string settings = root + "/kelmotra.toml";
  testing_support::write_settings(
      settings, "work_path = \"" + work + "\"\n" + "data_directory = \"" + root + "/data\"\n" +
                    "zip_password = \"" + password + "\"\n" +
                    "[company_info]\nname = \"测试公司\"\naddress = \"地址\"\n"
                    "contact = \"010-1234\"\nemail = \"ops@example.com\"\n");
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  fs::create_directories(root + "/data/" + host);   // a host without metrics: warnings only
  write_text(work + "/.kelmotra-work-folder", "");  // an earlier run's work folder
  write_text(work + "/stray.txt", "left here before the run\n");

  ProcessWatcher watcher(password, KELMOTRA_RUN_PATH);
  const testing_support::ProgramOutput run =
      testing_support::run_kelmotra({"1h"}, {{"KELMOTRA_CONFIG", settings}}, root);
  watcher.stop();

  const std::string& out = run.out;
  const std::string& err = run.err;
  ASSERT_EQ(run.status, 0) << err;  // exited by itself, with status 0
  EXPECT_GT(watcher.witnessed_rounds(), 0) << "no sample was taken while the run was going";
  EXPECT_EQ(watcher.hits(), std::vector<std::string>{});
  EXPECT_EQ(out.find(password), std::string::npos) << out;
  EXPECT_EQ(err.find(password), std::string::npos) << err;

  EXPECT_EQ(tree(work),
            (std::vector<std::string>{".kelmotra-work-folder", "images/", "kelmotra.zip"}));
  EXPECT_TRUE(files_containing(work, password).empty());

  const std::string prefix = work.substr(1) + "/";
  const std::vector<std::string> names = zip_names(work + "/kelmotra.zip");
  for (const std::string rel :
       {"", "images/", "REPORT.md", "REPORT.html", "REPORT.md.pdf", "stray.txt"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), prefix + rel), names.end()) << rel;
  }

  // The run's last line says what went into which archive.
  const size_t files = static_cast<size_t>(std::count_if(
      names.begin(), names.end(), [](const std::string& name) { return name.back() != '/'; }));
  // The last log line, that is: a sanitizer may add its own report after it.
  const std::regex log_line(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - .*)");
  std::string last_line;
  std::istringstream lines(err);
  for (std::string line; std::getline(lines, line);) {
    if (std::regex_match(line, log_line)) last_line = line + "\n";
  }
  const std::string expected_start =
      " - create_password_protected_zip - INFO - packed " + std::to_string(files) + " files (";
  const std::string expected_end = " MB) into " + work + "/kelmotra.zip; loose files removed\n";
  EXPECT_NE(last_line.find(expected_start), std::string::npos) << last_line;
  EXPECT_TRUE(last_line.size() > expected_end.size() &&
              last_line.compare(last_line.size() - expected_end.size(), expected_end.size(),
                                expected_end) == 0)
      << last_line;

  const std::string extracted = root + "/extracted";
  ASSERT_EQ(unzip_all(work + "/kelmotra.zip", password, extracted), 0);
  EXPECT_EQ(read_bytes(extracted + work + "/stray.txt"), "left here before the run\n");
  EXPECT_NE(read_bytes(extracted + work + "/REPORT.md").find("测试公司"), std::string::npos);
  EXPECT_EQ(files_containing(extracted, password), std::vector<std::string>{});
  EXPECT_NE(unzip_all(work + "/kelmotra.zip", password + "0", root + "/wrong"), 0);
}

}  // namespace
}  // namespace kelmotra
