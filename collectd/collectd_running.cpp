#include "collectd/collectd_running.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "base/file_io.h"
#include "base/logger.h"
#include "base/printable.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// Where collectd writes its pid unless PIDFile says otherwise.
constexpr const char* kDefaultPidFile = "/run/collectd.pid";
// collectd's working folder unless BaseDir says otherwise.
constexpr const char* kDefaultBaseDir = "/var/lib/collectd";
// The most a pid file may hold ("4194304\n" is 8 bytes).
constexpr size_t kMaxPidFileBytes = 64;
// The most a process's name (comm) may hold: the kernel gives at most 16 bytes.
constexpr size_t kMaxCommBytes = 64;
// The most processes looked at.
constexpr size_t kMaxProcesses = 65536;
// The largest process number Linux gives (PID_MAX_LIMIT on 64-bit systems).
constexpr long kMaxPid = 4194304;

// The regular file at `path`, at most `limit` bytes, into `out`; 0 or the errno
// (EFBIG past the limit, EINVAL for what is no regular file).
int read_small_file(const std::string& path, size_t limit, std::string& out) {
  // O_NONBLOCK: a FIFO put in the pid file's place does not hold the run.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return errno;
  if (!S_ISREG(st.st_mode)) return EINVAL;
  if (const int err = read_all_or_errno(fd.get(), limit + 1, out); err != 0) return err;
  return out.size() > limit ? EFBIG : 0;
}

// `text` without the blanks and line feeds that end it.
std::string trimmed(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == ' ' || text.back() == '\t')) {
    text.pop_back();
  }
  return text;
}

// The process number `text` holds ("812\n"), or 0.
long pid_of(const std::string& text) {
  const std::string digits = trimmed(text);
  if (digits.empty() || digits.size() > 7) return 0;
  long pid = 0;
  for (const char c : digits) {
    if (c < '0' || c > '9') return 0;
    pid = pid * 10 + (c - '0');
  }
  return pid <= kMaxPid ? pid : 0;
}

bool is_collectd_name(const std::string& name) {
  return name == "collectd" || name == "collectdmon";
}

// What a process is, as far as this user can read it.
struct Process {
  bool exists = false;
  std::string exe;   // the executable's path, "" when it cannot be read
  std::string comm;  // its name, "" when it cannot be read
  int comm_error = 0;
};

Process read_process(const std::string& proc_root, long pid) {
  const std::string folder = proc_root + "/" + std::to_string(pid);
  Process process;
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return process;
  process.exists = true;
  char target[PATH_MAX];
  const ssize_t length = ::readlink((folder + "/exe").c_str(), target, sizeof target);
  if (length > 0 && static_cast<size_t>(length) < sizeof target) {
    process.exe.assign(target, static_cast<size_t>(length));
    const std::string deleted = " (deleted)";
    if (process.exe.size() > deleted.size() && process.exe.ends_with(deleted)) {
      process.exe.resize(process.exe.size() - deleted.size());
    }
  }
  std::string comm;
  process.comm_error = read_small_file(folder + "/comm", kMaxCommBytes, comm);
  if (process.comm_error == 0) process.comm = trimmed(comm);
  return process;
}

// The executable's file name, or "" when its path is unknown.
std::string exe_name(const Process& process) {
  const size_t slash = process.exe.rfind('/');
  return slash == std::string::npos ? process.exe : process.exe.substr(slash + 1);
}

// Whether the process is collectd: by its executable, else by its name.
bool is_collectd(const Process& process) {
  if (!process.exe.empty()) return is_collectd_name(exe_name(process));
  return is_collectd_name(process.comm);
}

// What the pid file said, in words for the log.
std::string pid_file_words(const CollectdRunning& found, const std::string& error) {
  const std::string& path = found.pid_file;
  switch (found.pid_file_state) {
    case PidFileState::Missing:
      return path + " does not exist";
    case PidFileState::Unreadable:
      return "cannot read " + path + ": " + error;
    case PidFileState::NoPid:
      return path + " holds no process number";
    case PidFileState::Gone:
      return path + " names process " + std::to_string(found.named_pid) + ", which does not exist";
    case PidFileState::Other:
    case PidFileState::Collectd:
      return path + " names process " + std::to_string(found.named_pid) + ", which is " + error;
  }
  return path;
}

// The process's program in words: its executable, else its name.
std::string program_words(const Process& process) {
  if (!process.exe.empty()) return process.exe;
  if (!process.comm.empty()) return "named " + process.comm;
  return "of unknown name";
}

}  // namespace

std::string collectd_pid_file(const CollectdConfig& config) {
  const std::string& file = config.pid_file;
  if (file.empty()) return kDefaultPidFile;
  if (file.front() == '/') return file;
  const std::string base = config.base_dir.empty() ? kDefaultBaseDir : config.base_dir;
  return base + (base.back() == '/' ? "" : "/") + file;
}

CollectdRunning look_for_collectd(const std::string& pid_file, const std::string& proc_root) {
  CollectdRunning found;
  found.pid_file = pid_file;
  std::string text;
  std::string detail;
  if (const int err = read_small_file(pid_file, kMaxPidFileBytes, text); err == ENOENT) {
    found.pid_file_state = PidFileState::Missing;
  } else if (err != 0) {
    found.pid_file_state = PidFileState::Unreadable;
    detail = err == EFBIG    ? "longer than " + std::to_string(kMaxPidFileBytes) + " bytes"
             : err == EINVAL ? std::string("not a regular file")
                             : std::string(std::strerror(err));
  } else if (found.named_pid = pid_of(text); found.named_pid == 0) {
    found.pid_file_state = PidFileState::NoPid;
  } else if (const Process named = read_process(proc_root, found.named_pid); !named.exists) {
    found.pid_file_state = PidFileState::Gone;
  } else {
    detail = program_words(named);
    found.pid_file_state = is_collectd(named) ? PidFileState::Collectd : PidFileState::Other;
  }
  const std::string said = pid_file_words(found, detail);
  if (found.pid_file_state == PidFileState::Collectd) {
    found.state = CollectdState::Running;
    found.pid = found.named_pid;
    found.evidence = printable(said);
    return found;
  }

  // Without a pid file naming it (collectd started by systemd writes none):
  // any process named collectd. Only when every process can be seen is none an answer.
  const auto unknown = [&](const std::string& why) {
    found.state = CollectdState::Unknown;
    found.evidence = printable(said + "; " + why);
    return found;
  };
  const Process init = read_process(proc_root, 1);
  if (init.comm_error != 0 || !init.exists) {
    return unknown("cannot see other users' processes: cannot read " + proc_root +
                   "/1/comm: " + std::strerror(init.exists ? init.comm_error : ENOENT));
  }
  const UniqueDir dir(::opendir(proc_root.c_str()));
  if (!dir) return unknown("cannot list " + proc_root + ": " + std::strerror(errno));
  size_t processes = 0;
  size_t unreadable = 0;
  while (const dirent* entry = ::readdir(dir.get())) {
    const long pid = pid_of(entry->d_name);
    if (pid == 0) continue;
    if (++processes > kMaxProcesses) {
      return unknown("more than " + std::to_string(kMaxProcesses) + " processes in " + proc_root);
    }
    std::string comm;
    const int err = read_small_file(proc_root + "/" + entry->d_name + "/comm", kMaxCommBytes, comm);
    if (err == ENOENT || err == ESRCH) continue;  // ended meanwhile
    if (err != 0) {
      ++unreadable;
      continue;
    }
    if (trimmed(comm) == "collectd") {
      found.state = CollectdState::Running;
      found.pid = pid;
      found.evidence = printable(said + "; process " + std::to_string(pid) + " is named collectd");
      return found;
    }
  }
  if (unreadable > 0) {
    return unknown("no process named collectd, but the names of " + std::to_string(unreadable) +
                   " processes cannot be read");
  }
  found.state = CollectdState::NotRunning;
  found.evidence = printable(said + "; no process is named collectd among the " +
                             std::to_string(processes) + " processes in " + proc_root);
  return found;
}

CollectdRunning look_for_collectd_now(const CollectdConfig& config) {
  const Logger logger("collectd_running.look");
  CollectdRunning found = look_for_collectd(collectd_pid_file(config));
  switch (found.state) {
    case CollectdState::Running:
      logger.info("collectd is running: " + found.evidence);
      break;
    case CollectdState::NotRunning:
      logger.warning("collectd is not running: " + found.evidence);
      break;
    case CollectdState::Unknown:
    case CollectdState::NotLooked:
      logger.warning("cannot tell whether collectd is running: " + found.evidence);
      break;
  }
  return found;
}

}  // namespace kelmotra
