/*
 * Table-driven checks of small decision functions over plain numbers. Each test lists named rows
 * of inputs with the expected result, runs every row through the function under test and streams
 * the row's name into a failed expectation, so the failing case can be read from the output. The
 * tests share no state and can run in any order. NaN marks an unknown input and, for the fill
 * trend, also an expected lack of an answer.
 */
#include "findings/check_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace kelmotra {
namespace {

TEST(CheckRulesTest, ErrorShareSortsTheTotalsOfAnInterface) {
  struct Row {
    const char* name;
    double packets, errors, dropped;
    ErrorShareCase what;
    double share;
  };
  // Counts arrive as doubles, which hold whole numbers exactly only up to 2^53, about 9.007e15.
  // The first row gives (3 + 1) / 1000 = 0.004. In the row of 5e15 each count is in range but
  // their sum of 1e16 is not, so the sum has to be checked too.
  const std::vector<Row> rows = {
      {"errors and drops over packets", 1000, 3, 1, ErrorShareCase::Share, 0.004},
      {"a clean interface", 500, 0, 0, ErrorShareCase::Share, 0},
      {"no packet, no error", 0, 0, 0, ErrorShareCase::NoPackets, 0},
      {"drops without packets", 0, 0, 2, ErrorShareCase::ErrorsWithoutPackets, 0},
      {"packets past 2^53", 1e17, 0, 0, ErrorShareCase::OutOfRange, 0},
      {"errors and drops past 2^53 together", 10, 5e15, 5e15, ErrorShareCase::OutOfRange, 0},
      {"unknown packets", NAN, 0, 0, ErrorShareCase::OutOfRange, 0},
      {"unknown errors", 10, NAN, 0, ErrorShareCase::OutOfRange, 0},
  };
  for (const Row& row : rows) {
    const ErrorShare decided = error_share(row.packets, row.errors, row.dropped);
    EXPECT_EQ(decided.what, row.what) << row.name;
    // In the other cases the 0 in the table is only a filler, so the share is not compared.
    if (row.what == ErrorShareCase::Share) {
      EXPECT_DOUBLE_EQ(decided.share, row.share) << row.name;
    }
  }
}

TEST(CheckRulesTest, ShareAndLimitShareOneUnit) {
  struct Row {
    const char* name;
    double share, limit;
    bool ppm;
  };
  // The line is 1e-4. Exactly 1e-4 still counts as percent, while one value below it is enough to
  // move both to ppm: a limit of 1e-5 does so even beside a share of 0.5.
  const std::vector<Row> rows = {
      {"both at or above 0.01 %", 0.002, 0.001, false},
      {"the share just at the line", 1e-4, 1e-3, false},
      {"a share below the line", 5e-5, 1e-3, true},
      {"a limit below the line", 0.5, 1e-5, true},
      {"zero errors", 0, 1e-3, true},
  };
  for (const Row& row : rows) EXPECT_EQ(shown_in_ppm(row.share, row.limit), row.ppm) << row.name;
}

TEST(CheckRulesTest, SpareAtThresholdNeedsBothKnownAndAThreshold) {
  struct Row {
    const char* name;
    double lowest, threshold;
    bool reached;
  };
  // Equality counts as reached, so 0 against 0 would pass a plain comparison; a zero threshold has
  // to be ruled out on its own.
  const std::vector<Row> rows = {
      {"above the threshold", 100, 10, false},
      {"at the threshold", 10, 10, true},
      {"below it", 3, 10, true},
      {"a threshold of zero sets none", 0, 0, false},
      {"no known spare", NAN, 10, false},
      {"no known threshold", 3, NAN, false},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(spare_at_threshold(row.lowest, row.threshold), row.reached) << row.name;
  }
}

TEST(CheckRulesTest, CollectdsRecordsEndEarly) {
  struct Row {
    const char* name;
    time_t trailing, step;
    bool stopped_now;
    time_t allowance;
    bool early;
  };
  // The two bounds differ at equality: a silence of exactly one step (10 of 10) is not early, a
  // silence of exactly the allowance (60 of 60) is.
  const std::vector<Row> rows = {
      {"within one row: the row still filling", 10, 10, true, 60, false},
      {"past one row, collectd stopped", 11, 10, true, 60, true},
      {"past one row, running, within the allowance", 30, 10, false, 60, false},
      {"running, silent as long as the allowance", 60, 10, false, 60, true},
      {"running, silent longer", 600, 10, false, 60, true},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(records_end_early(row.trailing, row.step, row.stopped_now, row.allowance), row.early)
        << row.name;
  }
}

TEST(CheckRulesTest, AFileSystemsFillTrend) {
  struct Row {
    const char* name;
    double free, slope;
    double days;  // NaN: no trend
  };
  // Free space over slope gives seconds: 8640000 / 100 = 86400, one day.
  const std::vector<Row> rows = {
      {"a day of growth left", 86400.0 * 100, 100, 1},
      {"half a day", 43200, 1, 0.5},
      {"full already", 0, 5, 0},
      {"shrinking", 1e9, -3, NAN},
      {"flat", 1e9, 0, NAN},
      {"unknown slope", 1e9, NAN, NAN},
      {"unknown free space", NAN, 5, NAN},
      {"free space below zero", -1, 5, NAN},
  };
  for (const Row& row : rows) {
    const double days = days_until_full(row.free, row.slope);
    // NaN equals nothing, itself included, so it needs its own branch.
    if (std::isnan(row.days)) {
      EXPECT_TRUE(std::isnan(days)) << row.name << ": " << days;
    } else {
      EXPECT_DOUBLE_EQ(days, row.days) << row.name;
    }
  }
  // The records a trend rests on: six hours, or a quarter of a longer period.
  constexpr time_t kDay = 86400;
  // A quarter of half a day is three hours, so the six-hour floor applies; a quarter of seven days
  // is 42 hours and exceeds it.
  EXPECT_EQ(trend_needed(kDay / 2), kDay / 4);
  EXPECT_EQ(trend_needed(7 * kDay), 7 * kDay / 4);
}

TEST(CheckRulesTest, TheBusiestRowHoldsEveryProcessor) {
  struct Row {
    const char* name;
    std::map<time_t, BusySum> by_row;
    size_t processors;
    std::optional<std::pair<time_t, double>> busiest;
  };
  // The last number of a BusySum is compared with the processor count, and the first two give the
  // share: 3 / 4 = 0.75. In the second case the row at 120 has 4 / 4, but from one processor of
  // two, so 60 wins with 1 / 4.
  const std::vector<Row> rows = {
      {"the busiest of full rows", {{60, {1, 4, 2}}, {120, {3, 4, 2}}}, 2, std::pair{120, 0.75}},
      {"a busier row missing a processor is passed over",
       {{60, {1, 4, 2}}, {120, {4, 4, 1}}},
       2,
       std::pair{60, 0.25}},
      {"equal rows: the earliest", {{60, {1, 2, 1}}, {120, {2, 4, 1}}}, 1, std::pair{60, 0.5}},
      {"no row holds them all", {{60, {1, 2, 1}}}, 2, std::nullopt},
      {"no rows", {}, 1, std::nullopt},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(busiest_row(row.by_row, row.processors), row.busiest) << row.name;
  }
}

TEST(CheckRulesTest, CoverageIsTheRecordedShareOfThePeriod) {
  struct Row {
    const char* name;
    size_t recorded;
    time_t step, period;
    double share;
  };
  // 9000 rows of 10 seconds make 90000 of 86400 seconds; the share is capped at 1.
  const std::vector<Row> rows = {
      {"every row", 8640, 10, 86400, 1},
      {"half the rows", 4320, 10, 86400, 0.5},
      {"none", 0, 10, 86400, 0},
      {"more rows than the period holds", 9000, 10, 86400, 1},
  };
  for (const Row& row : rows) {
    EXPECT_DOUBLE_EQ(coverage(row.recorded, row.step, row.period), row.share) << row.name;
  }
}

}  // namespace
}  // namespace kelmotra
