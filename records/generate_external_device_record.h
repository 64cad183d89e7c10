#pragma once

#include <string>

#include "run/Logger.h"

namespace kelmotra {

// Saves what operators did on the host: the login history with its line count,
// the audited user commands and the audit summary of executed programs.
class ExternalDeviceRecord {
 public:
  // Stores the arguments and creates the logger; creates no folder.
  ExternalDeviceRecord(std::string output_dir, std::string start_time = "-24h",
                       std::string end_time = "now");

  // Writes usercount.txt, usercmd.csv and useCmdSummary.txt, in that order.
  void Record();
  void userLoginCounts();
  void useCmdHistory();
  void useCmdSummary();

  std::string output_dir;
  std::string start_time;
  std::string end_time;
  Logger logger;
};

}  // namespace kelmotra
