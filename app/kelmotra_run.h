#pragma once

#include <string>
#include <vector>

#include "base/failure.h"
#include "collectd/collectd_data.h"
#include "report/system_readings.h"
#include "settings/config.h"

namespace kelmotra {

// A usage error: the arguments or the period they give are not what the program
// takes. Printed after the usage line as "{prog}: error: {message}", exit 2.
class CommandLineError : public ProgramError {
 public:
  using ProgramError::ProgramError;
};

// A period text that parse_time_duration rejects.
class PeriodError : public CommandLineError {
 public:
  using CommandLineError::CommandLineError;
};

// Arguments that parse_command_line rejects: a missing, extra or unknown one.
class UsageError : public CommandLineError {
 public:
  using CommandLineError::CommandLineError;
};

// The report's look-back period: whole hours (1 to 8760) and the text as typed.
struct Period {
  long hours;
  std::string text;
};

// Turns "1d2h" into 26 hours: amount-unit pairs (h, d, w, m = 30 days, y = 365
// days) summed; other characters ignored. Throws PeriodError for "." or "-",
// for no pair at all, and for a total outside 1..8760 (amounts of any length).
Period parse_time_duration(const std::string& text);

// What the command line asks for.
struct CommandLine {
  enum class Action { Run, Help, Version };
  Action action = Action::Run;
  std::string duration;
};

// Parses the arguments after the program name: -h/--help, --version (long
// options by unambiguous prefix), one positional `duration`, "--" ending options,
// "-", "-5" and "-1.5" taken as positional. Throws UsageError.
CommandLine parse_command_line(const std::vector<std::string>& args);

// "usage: {prog} [-h] [--version] duration".
std::string usage_line(const std::string& prog);
// The full help: usage, description, positional and option sections, epilog.
std::string help_text(const std::string& prog);
// "{prog} {VERSION}", or "{prog}" alone when VERSION is empty.
std::string version_line(const std::string& prog);

class GraphWorkers;

// Runs one report: the start line, the run's one reading of the clock (the
// period's end), the work folder (checked, locked, marked and entered), the
// report stage (its settings without the archive password, drawing through
// `workers`, the summary read from `statistics`), then the archive stage with
// the password. Stops the workers before the work folder's run lock is let go.
// Throws Failure.
void main(const Period& period, const Config& settings, const CollectdData& collectd,
          GraphWorkers& workers, SystemStatistics& statistics);

// The whole program: parses, makes the run private (umask 077, no core files),
// reads the settings, runs; the one place that
// prints fatal errors, as one line in printable form. Returns the exit status
// (0, 2 usage, 1 failure).
int run_program(int argc, char** argv);

}  // namespace kelmotra
