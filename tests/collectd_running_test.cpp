/*
 * Checks how look_for_collectd decides whether collectd runs, and which pid file collectd_pid_file
 * takes from a configuration. The first test is a table: each row gets a process tree and perhaps
 * a pid file in a fresh temporary folder, and the states, the process number and part of the
 * evidence text are compared. The second test writes a small configuration, reads it through
 * read_collectd_config and compares the resulting path.
 */
#include "collectd/collectd_running.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_text;

// One process of a pretend /proc: its number, its executable ("" leaves the
// link out, as for another user's process) and its name ("" leaves comm out;
// "/" makes comm a folder, which cannot be read).
struct FakeProcess {
  long pid;
  std::string exe;
  std::string comm;
};

// The link's target need not exist on the machine: create_symlink only stores the text, so even
// "/usr/sbin/collectdmon (deleted)" will do. The name gets a line feed at its end, as the kernel
// writes comm.
void make_process(const std::string& proc, const FakeProcess& p) {
  const std::string folder = proc + "/" + std::to_string(p.pid);
  fs::create_directories(folder);
  if (!p.exe.empty()) fs::create_symlink(p.exe, folder + "/exe");
  if (p.comm == "/") {
    fs::create_directory(folder + "/comm");
  } else if (!p.comm.empty()) {
    write_text(folder + "/comm", p.comm + "\n");
  }
}

// Every row that expects NotRunning lists this process. The one row without it expects Unknown:
// when process 1 is not visible, finding no collectd proves nothing.
const FakeProcess kInit{1, "/usr/lib/systemd/systemd", "systemd"};

TEST(CollectdRunningTest, ThePidFileAndTheProcessesSayWhetherCollectdRuns) {
  struct Row {
    const char* name;
    const char* pid_file;  // nullptr: none; "FIFO": a named pipe in its place
    std::vector<FakeProcess> processes;
    CollectdState state;
    PidFileState pid_file_state;
    long pid;              // collectd's process found
    std::string evidence;  // part of the evidence
  };
  // One byte more than the 64 the evidence speaks of. The row keeps only the c_str() pointer, so
  // this string must outlive rows.
  const std::string long_text(65, '7');
  // A pid file that leads nowhere does not settle the answer: with "40" in the file and 40 being
  // vim the file counts as Other, yet process 812 named collectd still gives Running. collectdmon
  // counts when the pid file names it (77), but not when it is merely among the processes (40 in
  // the row without a pid file).
  const Row rows[] = {
      {"the pid file names collectd",
       "812\n",
       {kInit, {812, "/usr/sbin/collectd", "collectd"}},
       CollectdState::Running,
       PidFileState::Collectd,
       812,
       "names process 812, which is /usr/sbin/collectd"},
      {"collectdmon, its executable replaced by an upgrade",
       "77",
       {kInit, {77, "/usr/sbin/collectdmon (deleted)", "collectdmon"}},
       CollectdState::Running,
       PidFileState::Collectd,
       77,
       "which is /usr/sbin/collectdmon"},
      {"another user's collectd: its name alone",
       "812\n",
       {kInit, {812, "", "collectd"}},
       CollectdState::Running,
       PidFileState::Collectd,
       812,
       "which is named collectd"},
      {"no pid file (started by systemd): a process named collectd",
       nullptr,
       {kInit, {40, "/usr/bin/bash", "bash"}, {812, "", "collectd"}},
       CollectdState::Running,
       PidFileState::Missing,
       812,
       "does not exist; process 812 is named collectd"},
      {"a stale pid file naming another program",
       "40\n",
       {kInit, {40, "/usr/bin/vim", "vim"}, {812, "", "collectd"}},
       CollectdState::Running,
       PidFileState::Other,
       812,
       "which is /usr/bin/vim; process 812 is named collectd"},
      {"a stale pid file and no collectd",
       "40\n",
       {kInit, {40, "/usr/bin/vim", "vim"}},
       CollectdState::NotRunning,
       PidFileState::Other,
       0,
       "no process is named collectd among the 2 processes"},
      {"the pid file names a process that ended",
       "9999\n",
       {kInit},
       CollectdState::NotRunning,
       PidFileState::Gone,
       0,
       "names process 9999, which does not exist"},
      {"no pid file, no collectd",
       nullptr,
       {kInit, {40, "", "collectdmon"}},
       CollectdState::NotRunning,
       PidFileState::Missing,
       0,
       "no process is named collectd"},
      {"a pid file without a number",
       "collectd\n",
       {kInit},
       CollectdState::NotRunning,
       PidFileState::NoPid,
       0,
       "holds no process number"},
      {"a pid file past its bound",
       long_text.c_str(),
       {kInit},
       CollectdState::NotRunning,
       PidFileState::Unreadable,
       0,
       "longer than 64 bytes"},
      {"a named pipe in the pid file's place",
       "FIFO",
       {kInit},
       CollectdState::NotRunning,
       PidFileState::Unreadable,
       0,
       "not a regular file"},
      {"other users' processes hidden",
       nullptr,
       {{40, "/usr/bin/bash", "bash"}},
       CollectdState::Unknown,
       PidFileState::Missing,
       0,
       "cannot see other users' processes"},
      {"a process whose name cannot be read",
       nullptr,
       {kInit, {40, "", "/"}},
       CollectdState::Unknown,
       PidFileState::Missing,
       0,
       "the names of 1 processes cannot be read"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("running");
    const std::string proc = root / "proc";
    fs::create_directory(proc);
    for (const FakeProcess& p : row.processes) make_process(proc, p);
    // Were it counted, the row expecting "among the 2 processes" (1 and 40) would see 3.
    write_text(proc + "/self/comm", "kelmotra_run\n");  // not a process number: skipped
    const std::string pid_file = root / "collectd.pid";
    if (row.pid_file != nullptr && std::string(row.pid_file) == "FIFO") {
      // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
      // lookup that simply opened it would hang instead of failing.
      ASSERT_EQ(::mkfifo(pid_file.c_str(), 0600), 0);
    } else if (row.pid_file != nullptr) {
      write_text(pid_file, row.pid_file);
    }
    const CollectdRunning found = look_for_collectd(pid_file, proc);
    EXPECT_EQ(found.state, row.state);
    // Checked apart from the state, since one does not imply the other: Missing occurs with
    // Running, NotRunning and Unknown.
    EXPECT_EQ(found.pid_file_state, row.pid_file_state);
    EXPECT_EQ(found.pid, row.pid);
    EXPECT_EQ(found.pid_file, pid_file);
    EXPECT_NE(found.evidence.find(row.evidence), std::string::npos) << found.evidence;
  }
}

// The pid file collectd's configuration names, as collectd takes it.
TEST(CollectdRunningTest, ThePidFileFollowsCollectdsConfiguration) {
  struct Row {
    const char* configuration;
    std::string pid_file;
  };
  // A relative path is joined to BaseDir, or to /var/lib/collectd when none is set, and the slash
  // that ends "/srv/c/" is not doubled: "c.pid" becomes /srv/c/c.pid. An absolute path is kept as
  // written.
  const Row rows[] = {
      {"", "/run/collectd.pid"},
      {"PIDFile \"/var/run/collectd.pid\"\n", "/var/run/collectd.pid"},
      {"PIDFile \"c.pid\"\n", "/var/lib/collectd/c.pid"},
      {"BaseDir \"/srv/c/\"\nPIDFile \"c.pid\"\n", "/srv/c/c.pid"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.configuration);
    TempFolder root("running");
    write_text(root / "collectd.conf", row.configuration);
    EXPECT_EQ(collectd_pid_file(read_collectd_config(root / "collectd.conf")), row.pid_file);
  }
}

}  // namespace
}  // namespace kelmotra
