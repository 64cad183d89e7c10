#pragma once

#include <string>

#include "base/logger.h"

namespace kelmotra {

// Saves what operators did on the host: the login history with its count of logins,
// the audited user commands and the audit summary of executed programs.
class ExternalDeviceRecord {
 public:
  // Stores the arguments and creates the logger; creates no folder.
  ExternalDeviceRecord(std::string output_dir, std::string start_time = "-24h",
                       std::string end_time = "now");

  // Logs "get in devicesamples", then writes usercount.txt, usercmd.csv and
  // useCmdSummary.txt, in that order.
  void Record();
  // Each empties its file in output_dir first, runs its tool (`last` directly,
  // the audit tools through the shell), writes the output as bytes unchanged,
  // closes the file and logs "get in {operation}". A tool that is missing or
  // fails leaves only the fixed text in the file (a `last` that cannot read its
  // history also logs one warning saying why); a file that cannot be created
  // throws Failure naming it.
  void userLoginCounts();
  void useCmdHistory();
  void useCmdSummary();

  std::string output_dir;
  std::string start_time;  // kept; the tools' whole history is recorded
  std::string end_time;    // kept; the tools' whole history is recorded
  Logger logger;
};

// `command` prefixed with "sudo " unless `as_root`: the superuser needs no sudo,
// and sudo is not installed on every host.
std::string superuser_command(const std::string& command, bool as_root);

}  // namespace kelmotra
