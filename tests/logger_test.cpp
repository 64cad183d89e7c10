#include "base/logger.h"

#include <gtest/gtest.h>

#include <ctime>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace kelmotra {
namespace {

long long local_ms(int year, int mon, int day, int h, int m, int s, int ms) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = mon - 1;
  t.tm_mday = day;
  t.tm_hour = h;
  t.tm_min = m;
  t.tm_sec = s;
  t.tm_isdst = -1;
  return static_cast<long long>(std::mktime(&t)) * 1000 + ms;
}

TEST(LoggerTest, LineFormatCutsMilliseconds) {
  EXPECT_EQ(Logger::format_line(local_ms(2024, 3, 5, 9, 15, 7, 42),
                                "generate_disk_graphs.DiskGraphGenerator", LogLevel::Warning, "x"),
            "2024-03-05 09:15:07,042 - generate_disk_graphs.DiskGraphGenerator - WARNING - x");
  EXPECT_EQ(
      Logger::format_line(local_ms(2024, 12, 31, 23, 59, 59, 999), "a.B", LogLevel::Info, "Done"),
      "2024-12-31 23:59:59,999 - a.B - INFO - Done");
}

TEST(LoggerTest, ThresholdAndOneLinePerMessage) {
  Logger logger("generate_load_graphs.LoadStateGraphGenerator");
  Logger same("generate_load_graphs.LoadStateGraphGenerator");
  testing::internal::CaptureStderr();
  logger.debug("hidden");
  logger.info("Done");
  same.error("line one\nline \x1b[1mtwo");
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(out.find("hidden"), std::string::npos);
  EXPECT_NE(out.find(" - generate_load_graphs.LoadStateGraphGenerator - INFO - Done\n"),
            std::string::npos);
  // A line feed or an escape sequence in a message starts no line and hides none.
  EXPECT_NE(out.find(" - ERROR - line one\\x0aline \\x1b[1mtwo\n"), std::string::npos) << out;
  // Two Loggers on one channel still write each message once.
  EXPECT_EQ(out.find("Done"), out.rfind("Done"));
}

// The checks log on a thread of their own while the report logs on the main
// one: channels made and used at once on several threads each keep their
// threshold and write every line once and whole.
TEST(LoggerTest, ThreadsLoggingAtOnceKeepEveryLineWhole) {
  constexpr int kThreads = 8;
  constexpr int kChannelsEach = 40;
  testing::internal::CaptureStderr();
  std::vector<std::thread> threads;
  threads.reserve(kThreads);
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t] {
      for (int c = 0; c < kChannelsEach; ++c) {
        const std::string id = std::to_string(t) + "_" + std::to_string(c);
        const Logger quiet("logger_test.Quiet" + id, LogLevel::Warning);
        quiet.info("hidden");
        const Logger logger("logger_test.Thread" + id);
        logger.debug("hidden");
        logger.info("message " + id);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  const std::string out = testing::internal::GetCapturedStderr();

  std::set<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    for (int c = 0; c < kChannelsEach; ++c) {
      const std::string id = std::to_string(t) + "_" + std::to_string(c);
      expected.insert(" - logger_test.Thread" + id + " - INFO - message " + id);
    }
  }
  std::istringstream lines(out);
  std::string line;
  size_t count = 0;
  while (std::getline(lines, line)) {
    ++count;
    // "2024-03-05 09:15:07,042" and the rest, which must be one of the messages.
    ASSERT_GT(line.size(), 23u) << line;
    EXPECT_EQ(expected.erase(line.substr(23)), 1u) << "unexpected or repeated: " << line;
  }
  EXPECT_EQ(count, size_t{kThreads} * kChannelsEach);
  EXPECT_TRUE(expected.empty()) << expected.size() << " lines missing, first: "
                                << (expected.empty() ? "" : *expected.begin());
}

}  // namespace
}  // namespace kelmotra
