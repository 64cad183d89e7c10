/*
 * Takes the program from its arguments to its exit status. The arguments are parsed into an action
 * or a duration text, and the text into hours; a mistake in either ends with the usage line and
 * status 2 before any setting is read. Then the process is made private and the settings are
 * loaded. A non-empty hosts setting sends the run to the fleet; otherwise one host's data is
 * chosen and its report made. Both branches create the graph workers and the statistics that refer
 * to them, and exceptions from either become one error line and status 1.
 */
#include "app/kelmotra_run.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <exception>
#include <iostream>

#include "app/collectd_data_setup.h"
#include "app/fleet_run.h"
#include "app/host_report.h"
#include "app/process_privacy.h"
#include "app/version.h"
#include "base/failure.h"
#include "base/paths.h"
#include "base/printable.h"
#include "report/system_readings.h"
#include "settings/config.h"
#include "workers/graph_workers.h"

namespace kelmotra {
namespace {

// One year of 365 days, 365 * 24, the same as one 'y'; also the point above which sums are capped.
constexpr long kMaxHours = 8760;

// 0 marks a character that is no unit. Letters are matched in lower case only, so "2H" has no
// unit.
long unit_hours(char unit) {
  switch (unit) {
    case 'h':
      return 1;
    case 'd':
      return 24;
    case 'w':
      return 168;
    case 'm':
      return 720;
    case 'y':
      return 8760;
    default:
      return 0;
  }
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The digit run as a number, saturated just above kMaxHours so no amount can overflow.
long saturated_amount(const std::string& digits) {
  long value = 0;
  for (char c : digits) {
    // The value before this step is at most 8760, so it grows to 87609 at most: "99999" passes 9,
    // 99 and 999, and returns 8761 at 9999.
    value = value * 10 + (c - '0');
    if (value > kMaxHours) return kMaxHours + 1;
  }
  return value;
}

// Like a negative number ("-5", "-1.5", "-.5"), which is positional, not an
// option: "-", then digits, or digits (maybe none), a point and digits.
bool looks_negative_number(const std::string& arg) {
  if (arg.size() < 2 || arg[0] != '-') return false;
  size_t i = 1;
  while (i < arg.size() && is_digit(arg[i])) ++i;
  // "-5" ends here; "-1.5" goes on at the point, which needs at least one digit after it, so "-5."
  // is no number.
  if (i == arg.size()) return true;
  if (arg[i] != '.' || i + 1 == arg.size()) return false;
  for (++i; i < arg.size(); ++i) {
    if (!is_digit(arg[i])) return false;
  }
  return true;
}

std::string program_name(const char* argv0) { return name_of(argv0 ? argv0 : "kelmotra_run"); }

// A run that cannot go on: one line on standard error, after what standard
// output holds so far; exit status 1.
int report_failure(const std::string& prog, const std::exception& e) {
  std::cout.flush();
  std::cerr << prog << ": " << printable(e.what()) << std::endl;
  return 1;
}

}  // namespace

Period parse_time_duration(const std::string& text) {
  // Refused up front because the loop below skips what it does not know: "1.5h" would drop the 1
  // and count as 5 hours.
  if (text.find_first_of(".-") != std::string::npos) {
    throw PeriodError(
        "Invalid characters detected. Duration string can only contain positive integers "
        "followed by 'h', 'd', 'w', 'm', or 'y'.");
  }
  bool found = false;
  long total = 0;
  size_t i = 0;
  while (i < text.size()) {
    if (!is_digit(text[i])) {
      ++i;
      continue;
    }
    size_t end = i;
    while (end < text.size() && is_digit(text[end])) ++end;
    // A digit run at the end of the text has no unit: "2h30" counts as 2 hours.
    long hours = end < text.size() ? unit_hours(text[end]) : 0;
    if (hours == 0) {
      i = end;  // digits without a unit are ignored
      continue;
    }
    found = true;
    long amount = saturated_amount(text.substr(i, end - i));
    // An amount over the limit is not multiplied at all. The largest product is 8760 * 8760 =
    // 76737600, which fits even a 32-bit long, and the next line caps the sum each round: "366d"
    // makes 8784, kept as 8761.
    total += amount > kMaxHours ? kMaxHours + 1 : amount * hours;
    if (total > kMaxHours) total = kMaxHours + 1;
    i = end + 1;
  }
  if (!found) {
    throw PeriodError(
        "Invalid format. Time duration must be in the format of positive integers followed by "
        "units 'h', 'd', 'w', 'm', or 'y'.");
  }
  // "0h" is a well-formed pair and gets this far, so the lower bound is tested here too.
  if (total < 1 || total > kMaxHours) {
    throw PeriodError(
        "Duration must be between 1 hour and 1 year. Provided duration is out of range.");
  }
  return Period{total, text};
}

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine result;
  std::vector<std::string> positionals;
  std::vector<std::string> unrecognized;
  bool options_ended = false;
  for (const std::string& arg : args) {
    // An argument holding a space counts as positional even with a leading dash, and after the
    // first "--" a second one does too.
    bool optional = !options_ended && arg.size() > 1 && arg[0] == '-' &&
                    !looks_negative_number(arg) && arg.find(' ') == std::string::npos;
    if (!optional) {
      positionals.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    // Returns at once: unknown or extra arguments seen so far go unreported, and a missing
    // duration does not matter.
    if (arg == "-h") {
      result.action = CommandLine::Action::Help;
      return result;
    }
    if (arg.rfind("--", 0) == 0) {
      std::string name = arg;
      std::string explicit_value;
      bool has_value = false;
      if (size_t eq = arg.find('='); eq != std::string::npos) {
        name = arg.substr(0, eq);
        explicit_value = arg.substr(eq + 1);
        has_value = true;
      }
      const std::string help = "--help";
      const std::string version = "--version";
      // A prefix needs something after the dashes: "--h" and "--ver" match, while "--=x" leaves
      // the bare name "--" and is unrecognized.
      bool is_help = name.size() > 2 && help.rfind(name, 0) == 0;
      bool is_version = name.size() > 2 && version.rfind(name, 0) == 0;
      if (is_help || is_version) {
        if (has_value) {
          throw UsageError("argument " + std::string(is_help ? "-h/--help" : "--version") +
                           ": ignored explicit argument '" + explicit_value + "'");
        }
        result.action = is_help ? CommandLine::Action::Help : CommandLine::Action::Version;
        return result;
      }
    }
    unrecognized.push_back(arg);
  }
  if (positionals.empty()) throw UsageError("the following arguments are required: duration");
  // Extra positionals are listed after the unknown options, whatever their place: "1h 2h --foo"
  // reports "--foo 2h".
  for (size_t i = 1; i < positionals.size(); ++i) unrecognized.push_back(positionals[i]);
  if (!unrecognized.empty()) {
    std::string message = "unrecognized arguments:";
    for (const std::string& u : unrecognized) message += " " + u;
    throw UsageError(message);
  }
  result.duration = positionals.front();
  return result;
}

std::string usage_line(const std::string& prog) {
  return "usage: " + prog + " [-h] [--version] duration";
}

std::string help_text(const std::string& prog) {
  return usage_line(prog) +
         "\n"
         "\n"
         "Generate a Markdown report of system load over a specified time duration.\n"
         "\n"
         "positional arguments:\n"
         "  duration    Time duration for the report (e.g., '1h' for 1 hour, '1d2h' for\n"
         "              1 day and 2 hours, '10m20d' for 10 months and 20 days).\n"
         "\n"
         "options:\n"
         "  -h, --help  show this help message and exit\n"
         "  --version   show program's version number and exit\n"
         "\n"
         "Valid time formats: 1h, 1d, 1w, 1m, 1y, 10m20d, 1d2h (where h=hour, d=day,\n"
         "w=week, m=month, y=year)\n"
         "\n"
         "A run reads its settings from $KELMOTRA_CONFIG, else from\n"
         "/etc/kelmotra/kelmotra.toml (mode 0600: it holds the archive password). It\n"
         "writes the report (REPORT.md, REPORT.html, REPORT.md.pdf), the graphs (images/)\n"
         "and the login and audit records into the work folder (work_path, by default\n"
         "/opt/Corvanel/kelmotra), packs all files there into the password-protected\n"
         "archive kelmotra.zip in that folder, and then removes the loose files it\n"
         "packed. See man kelmotra_run.\n";
}

std::string version_line(const std::string& prog) {
  std::string version = VERSION;
  return version.empty() ? prog : prog + " " + version;
}

// An ordinary function of the namespace, not the program's entry point. `place` is left at its
// default, OnItsOwn, which makes report_host stop the workers itself; the HostReport it returns is
// not used here.
void main(const Period& period, const Config& settings, const CollectdData& collectd,
          GraphWorkers& workers, SystemStatistics& statistics) {
  std::cout << "Generating report for duration: " << period.text << " (" << period.hours
            << " hours)" << std::endl;
  report_host({.settings = settings,
               .collectd = collectd,
               .workers = workers,
               .statistics = statistics,
               .work_path = settings.work_path,
               .hours = period.hours,
               // The period's end for the report's dates and the checks; the graphs keep
               // librrd's relative window ("-{hours}h" to "now", resolved by librrd).
               .now = std::time(nullptr)});
}

int run_program(int argc, char** argv) {
  const std::string prog = program_name(argc > 0 ? argv[0] : nullptr);
  Period period;
  try {
    // With argc 0 the range is empty, as there is no program name to skip.
    std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
    CommandLine command = parse_command_line(args);
    if (command.action == CommandLine::Action::Help) {
      std::cout << help_text(prog) << std::flush;
      return 0;
    }
    if (command.action == CommandLine::Action::Version) {
      std::cout << version_line(prog) << std::endl;
      return 0;
    }
    period = parse_time_duration(command.duration);
  } catch (const CommandLineError& e) {
    std::cerr << usage_line(prog) << "\n" << prog << ": error: " << e.what() << std::endl;
    return 2;
  }
  try {
    // Comes before the settings are loaded, since they hold the archive password.
    make_run_private();
    const std::string settings_path = config_file_path();
    const Config settings = load_config(settings_path);
    if (!settings.hosts.empty()) {
      GraphWorkers workers(settings.graph_jobs, std::chrono::seconds(settings.graph_timeout));
      // Declared after the workers it points to, so it is destroyed before them; the same holds
      // for the single host below.
      LinuxStatistics statistics(&workers);  // the workers' time is the run's own
      return run_fleet(period, settings, settings_path, workers, statistics);
    }
    // Done before the workers start, so a host without data ends the run with no worker to stop.
    const CollectdData collectd = set_up_collectd_data(host_data_settings(settings, settings_path));
    // The graph workers: started once, here, before the run lock and any other
    // child process or thread; each is this program executed anew in its worker
    // mode, so no worker holds the settings or the archive password.
    GraphWorkers workers(settings.graph_jobs, std::chrono::seconds(settings.graph_timeout));
    LinuxStatistics statistics(&workers);  // the workers' time is the run's own
    main(period, settings, collectd, workers, statistics);
  } catch (const Failure& e) {
    return report_failure(prog, e);
  } catch (const std::exception& e) {  // no memory, no thread, a library's own error
    return report_failure(prog, e);
  }
  return 0;
}

}  // namespace kelmotra
