#pragma once

#include <string>

#include "collectd/collectd_config.h"

namespace kelmotra {

// Whether collectd runs on this machine now.
enum class CollectdState : unsigned char {
  NotLooked,   // not asked: the data are not known to be this machine's collectd's
  Running,     // a collectd process was found
  NotRunning,  // every process could be seen, and none is collectd
  Unknown,     // this user cannot see every process, or /proc could not be read
};

// What collectd's pid file said.
enum class PidFileState : unsigned char {
  Missing,     // there is no such file
  Unreadable,  // it could not be read (no permission, not a file, too long)
  NoPid,       // it holds no process number
  Gone,        // the process it names does not exist
  Other,       // the process it names is another program
  Collectd,    // the process it names is collectd (or collectdmon)
};

// The answer and what it rests on: the pid file looked at and what it said,
// the collectd process found (0 when none), the process the pid file names (0
// when none), and the evidence in words for the log (in the printable form).
struct CollectdRunning {
  CollectdState state = CollectdState::NotLooked;
  std::string pid_file = {};
  PidFileState pid_file_state = PidFileState::Missing;
  long pid = 0;
  long named_pid = 0;
  std::string evidence = {};
};

// The pid file collectd writes: its PIDFile (a relative one taken against
// BaseDir, collectd's working folder), else /run/collectd.pid.
std::string collectd_pid_file(const CollectdConfig& config);

// Looks whether collectd runs: the process `pid_file` names (at most 64 bytes
// read) is collectd when its executable (`proc_root`/{pid}/exe, " (deleted)"
// left off) or, when that cannot be read, its name (comm) is collectd or
// collectdmon; else any process whose name is collectd. Unknown when
// `proc_root` cannot be listed, when another user's process cannot be read
// (pid 1's name, or any process's while none is collectd), or past 65,536
// processes. Every read is bounded; never throws.
CollectdRunning look_for_collectd(const std::string& pid_file,
                                  const std::string& proc_root = "/proc");

// look_for_collectd on collectd's own pid file and /proc, the answer logged in one line.
CollectdRunning look_for_collectd_now(const CollectdConfig& config);

}  // namespace kelmotra
