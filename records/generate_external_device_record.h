#pragma once

#include <string>

#include "base/logger.h"

namespace kelmotra {

// What the records step could read: the login history, the audit log, and
// whether the audit daemon runs (without it nothing new is audited).
struct RecordsFound {
  bool login_history = false;  // `last` printed a history
  bool audit_log = false;      // aureport read the audit log
  bool audit_daemon = false;   // auditd runs (its pid file names a live process)
};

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
  // Each empties its file in output_dir first, runs its tool (`last` directly,
  // the audit tools through the shell), writes the output as bytes unchanged,
  // closes the file and logs "get in {operation}". A tool that is missing or
  // fails leaves only the fixed text in the file (a `last` that cannot read its
  // history also logs one warning saying why); a file that cannot be created
  // throws Failure naming it. userLoginCounts is true when `last` printed a
  // history, useCmdSummary when aureport read the audit log.
  bool userLoginCounts();
  void useCmdHistory();
  bool useCmdSummary();

  std::string output_dir;
  std::string start_time;  // kept; the tools' whole history is recorded
  std::string end_time;    // kept; the tools' whole history is recorded
  Logger logger;
};

// `command` prefixed with "sudo " unless `as_root`: the superuser needs no sudo,
// and sudo is not installed on every host.
std::string superuser_command(const std::string& command, bool as_root);

}  // namespace kelmotra
