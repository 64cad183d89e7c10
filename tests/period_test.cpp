#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "app/kelmotra_run.h"
#include "in_process_run.h"
#include "program_run.h"

namespace kelmotra {
namespace {

using testing_support::run_kelmotra;
using testing_support::TempFolder;

const std::string kInvalidCharacters =
    "Invalid characters detected. Duration string can only contain positive integers followed "
    "by 'h', 'd', 'w', 'm', or 'y'.";
const std::string kInvalidFormat =
    "Invalid format. Time duration must be in the format of positive integers followed by units "
    "'h', 'd', 'w', 'm', or 'y'.";
const std::string kOutOfRange =
    "Duration must be between 1 hour and 1 year. Provided duration is out of range.";

struct PeriodCase {
  std::string text;
  long hours;           // 0 when rejected
  std::string message;  // the rejection's message
};

const std::vector<PeriodCase> kPeriods = {
    // Accepted: units, sums, ignored characters.
    {"1h", 1, ""},
    {"1d2h", 26, ""},
    {"2h1d", 26, ""},
    {"10m20d", 7680, ""},
    {"1y", 8760, ""},
    {"365d", 8760, ""},
    {"52w", 8736, ""},
    {"1m", 720, ""},
    {"8760h", 8760, ""},
    {"1d 2h", 26, ""},
    {" 1d2h ", 26, ""},
    {"1,5h", 5, ""},
    {"abc3dxyz", 72, ""},
    {"1h2", 1, ""},
    {"12 3h", 3, ""},
    {"1H2h", 2, ""},
    {"1h1h", 2, ""},
    {"hd1hh", 1, ""},
    {"0000000000000000000000001h", 1, ""},
    {"00000000000000000000000008760h", 8760, ""},
    {"0h1h", 1, ""},
    // "." or "-" anywhere comes first, even beside valid pairs.
    {"1.5h", 0, kInvalidCharacters},
    {"2h-1h", 0, kInvalidCharacters},
    {"-1h", 0, kInvalidCharacters},
    {"1h.", 0, kInvalidCharacters},
    {"-", 0, kInvalidCharacters},
    {"99999999999999999999999h-", 0, kInvalidCharacters},
    // No amount-unit pair at all.
    {"", 0, kInvalidFormat},
    {"   ", 0, kInvalidFormat},
    {"12", 0, kInvalidFormat},
    {"1D", 0, kInvalidFormat},
    {"1H", 0, kInvalidFormat},
    {"h", 0, kInvalidFormat},
    {"1 h", 0, kInvalidFormat},
    {"１h", 0, kInvalidFormat},  // a full-width digit is no digit
    // Pairs whose total is outside 1..8760.
    {"0h", 0, kOutOfRange},
    {"0d0h", 0, kOutOfRange},
    {"1y1h", 0, kOutOfRange},
    {"8761h", 0, kOutOfRange},
    {"366d", 0, kOutOfRange},
    {"53w", 0, kOutOfRange},
    {"13m", 0, kOutOfRange},
    {"30m", 0, kOutOfRange},
    {"2y", 0, kOutOfRange},
    {"99999999999999999999999h", 0, kOutOfRange},
    {"9223372036854775807h", 0, kOutOfRange},
    {"9223372036854775808y", 0, kOutOfRange},
    {"1844674407370955161y1h", 0, kOutOfRange},
    {"4000h4000h4000h", 0, kOutOfRange},
};

TEST(PeriodTest, ParsesOrRejectsWithTheExactMessage) {
  for (const PeriodCase& row : kPeriods) {
    SCOPED_TRACE("period \"" + row.text + "\"");
    if (row.hours > 0) {
      Period period = parse_time_duration(row.text);
      EXPECT_EQ(period.hours, row.hours);
      EXPECT_EQ(period.text, row.text);  // as typed, not trimmed
      continue;
    }
    try {
      parse_time_duration(row.text);
      ADD_FAILURE() << "accepted";
    } catch (const PeriodError& e) {
      EXPECT_EQ(e.what(), row.message);
    }
  }
}

// The program turns every rejected period into a usage error, before the
// settings are read and before anything is written.
TEST(PeriodTest, ProgramRejectsPeriodsAsUsageErrors) {
  TempFolder root;
  testing_support::write_settings(root / "settings.toml",
                                  testing_support::valid_settings(root.path()));
  for (const PeriodCase& row : kPeriods) {
    if (row.hours > 0) continue;
    SCOPED_TRACE("period \"" + row.text + "\"");
    // "--" so that texts beginning with "-" reach the period check.
    auto result = testing_support::run_in_process({"--", row.text}, root / "settings.toml");
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err,
              "usage: kelmotra_run [-h] [--version] duration\n"
              "kelmotra_run: error: " +
                  row.message + "\n");
    EXPECT_FALSE(std::filesystem::exists(root / "work"));
  }
}

// A rejected period needs no settings file at all: the built program.
TEST(PeriodTest, RejectedPeriodDoesNotReadSettings) {
  TempFolder root;
  auto result = run_kelmotra({"0h"}, {{"KELMOTRA_CONFIG", root / "absent.toml"}}, root.path());
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "usage: kelmotra_run [-h] [--version] duration\n"
            "kelmotra_run: error: " +
                kOutOfRange + "\n");
}

}  // namespace
}  // namespace kelmotra
