#include "base/logger.h"

#include <gtest/gtest.h>

#include <ctime>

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

}  // namespace
}  // namespace kelmotra
