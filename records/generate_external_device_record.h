#pragma once

#include <chrono>
#include <string>
#include <vector>

#include "base/logger.h"

namespace kelmotra {

// What the records step could read: the login history, the audit log, and
// whether the audit daemon runs (without it nothing new is audited).
struct RecordsFound {
  bool login_history = false;  // `last` printed a history
  bool audit_log = false;      // aureport read the audit log
  bool audit_daemon = false;   // auditd runs (its pid file names a live process)
  bool sudo_missing = false;   // a run without root's rights found no sudo for the audit tools
};

// How an audit tool ran: to a successful end, not (missing, failed, refused or
// stopped), or not at all because a run without root's rights has no sudo.
enum class AuditRun { Read, Failed, NoSudo };

// How long each record tool may run before it is stopped (SIGKILL).
inline constexpr std::chrono::minutes kRecordToolTimeLimit{10};

// True when /run/auditd.pid (or /var/run/auditd.pid) names a running process.
bool audit_daemon_running();

// Saves what operators did on the host: the login history with its count of logins,
// the audited user commands and the audit summary of executed programs.
class ExternalDeviceRecord {
 public:
  // Stores the arguments and creates the logger; creates no folder.
  ExternalDeviceRecord(std::string output_dir, std::string start_time = "-24h",
                       std::string end_time = "now");

  // Logs "get in devicesamples", then writes usercount.txt, usercmd.csv and
  // useCmdSummary.txt, in that order; returns what could be read.
  RecordsFound Record();
  // Each empties its file in output_dir first, runs its tool with an argument
  // list (`last`; `ausearch --format csv` and `aureport -i --executable
  // --summary` through superuser_argv), streams the output into the file as it
  // comes (usercmd.csv keeps only the lines containing USER_CMD, byte for
  // byte), closes the file and logs "get in {operation}". Memory stays flat
  // whatever the output's size. A tool that is missing, fails or outlasts
  // time_limit leaves the fixed text and what it printed, and one warning
  // saying why; a tool's standard error never reaches the console but that
  // warning, in printable form. A file that cannot be created or written
  // throws Failure naming it. userLoginCounts is true when `last` printed a
  // history; useCmdSummary says how aureport ran.
  bool userLoginCounts();
  void useCmdHistory();
  AuditRun useCmdSummary();

  std::string output_dir;
  std::string start_time;  // kept; the tools' whole history is recorded
  std::string end_time;    // kept; the tools' whole history is recorded
  Logger logger;
  std::chrono::milliseconds time_limit = kRecordToolTimeLimit;  // each tool's
};

// `argv` run with the superuser's rights: prefixed with "sudo" unless `as_root`
// (the superuser needs no sudo, and sudo is not installed on every host).
std::vector<std::string> superuser_argv(std::vector<std::string> argv, bool as_root);

}  // namespace kelmotra
