#include "records/generate_external_device_record.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string_view>
#include <utility>

#include "base/child_process.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/file_output.h"
#include "base/paths.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "records/lines_containing.h"
#include "records/login_history.h"

namespace kelmotra {
namespace {

// A record file, created anew (0600, no link followed) when opened.
class RecordFile {
 public:
  explicit RecordFile(std::string path) : path_(std::move(path)), fd_(create_private_file(path_)) {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  int fd() const { return fd_.get(); }
  const std::string& path() const { return path_; }

  // Writes `bytes` unchanged.
  void write(std::string_view bytes) { write_all(fd_.get(), bytes, path_); }

  // Writes `head`, then a copy of what `rest_fd` holds (`rest_shown` names it),
  // and closes the file.
  void write_and_close(const std::string& head, int rest_fd, const std::string& rest_shown) {
    write(head);
    copy_from_start(rest_fd, rest_shown, fd_.get(), path_);
    close();
  }

  void close() { close_written(std::move(fd_), path_); }

 private:
  std::string path_;
  UniqueFd fd_;
};

// True when a file `name` stands in one of PATH's folders, as posix_spawnp looks.
bool found_on_path(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::istringstream folders(path != nullptr ? path : "/bin:/usr/bin");
  for (std::string folder; std::getline(folders, folder, ':');) {
    if (::access(join_path(folder.empty() ? "." : folder, name).c_str(), F_OK) == 0) return true;
  }
  return false;
}

std::string joined(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& arg : argv) out += (out.empty() ? "" : " ") + arg;
  return out;
}

// A tool's standard error as part of one log line: printable, the last line
// feed dropped, at most 1 KiB of it.
std::string error_output(std::string err) {
  constexpr std::size_t kShown = 1024;
  if (!err.empty() && err.back() == '\n') err.pop_back();
  if (err.size() <= kShown) return printable(err);
  return printable(err.substr(0, kShown)) + " …";
}

// Runs the audit tool `argv` with the superuser's rights, its standard output
// handed to `pieces` and its standard error, when there is any, logged as one
// warning naming `what`, as is a failure, a stop or a missing sudo.
AuditRun run_audit_tool(const std::vector<std::string>& argv, const std::string& what,
                        const std::function<void(std::string_view)>& pieces,
                        std::chrono::milliseconds time_limit, const Logger& logger) {
  const bool as_root = running_as_root();
  const std::vector<std::string> command = superuser_argv(argv, as_root);
  ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.stdout_pieces = pieces;
  options.time_limit = time_limit;
  ChildResult result;
  try {
    result = run_child(command, options);
  } catch (const Failure& failure) {
    if (!as_root && !found_on_path(command[0])) {
      logger.warning(what + " not read: sudo is not installed (a run by a user other than root " +
                     "needs it for " + argv[0] + ")");
      return AuditRun::NoSudo;
    }
    logger.warning(what + " not read: " + failure.what());
    return AuditRun::Failed;
  }
  const std::string shown = joined(command);
  if (result.timed_out) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time_limit).count();
    logger.warning(what + ": " + shown + " did not end within " + std::to_string(seconds) +
                   " s and was stopped");
    return AuditRun::Failed;
  }
  if (result.exit_status != 0) {
    logger.warning(what + ": " + shown + " exited " + std::to_string(result.exit_status) +
                   (result.err.empty() ? "" : ": " + error_output(result.err)));
    return AuditRun::Failed;
  }
  if (!result.err.empty()) {
    logger.warning(what + ": " + shown +
                   " wrote on its standard error: " + error_output(result.err));
  }
  return AuditRun::Read;
}

}  // namespace

std::vector<std::string> superuser_argv(std::vector<std::string> argv, bool as_root) {
  if (!as_root) argv.insert(argv.begin(), "sudo");
  return argv;
}

ExternalDeviceRecord::ExternalDeviceRecord(std::string output_dir_, std::string start_time_,
                                           std::string end_time_)
    : output_dir(std::move(output_dir_)),
      start_time(std::move(start_time_)),
      end_time(std::move(end_time_)),
      logger("generate_external_device_record.ExternalDeviceRecord") {}

bool audit_daemon_running() {
  for (const char* path : {"/run/auditd.pid", "/var/run/auditd.pid"}) {
    const UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) continue;
    std::string text;
    if (read_all_or_errno(fd.get(), 32, text) != 0) continue;
    char* end = nullptr;
    const long pid = std::strtol(text.c_str(), &end, 10);
    if (end == text.c_str() || pid <= 0) continue;
    if (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM) return true;
  }
  return false;
}

RecordsFound ExternalDeviceRecord::Record() {
  logger.info("get in devicesamples");
  RecordsFound found;
  found.login_history = userLoginCounts();
  useCmdHistory();
  const AuditRun summary = useCmdSummary();
  found.audit_log = summary == AuditRun::Read;
  found.sudo_missing = summary == AuditRun::NoSudo;
  found.audit_daemon = audit_daemon_running();
  return found;
}

bool ExternalDeviceRecord::userLoginCounts() {
  RecordFile file(join_path(output_dir, "usercount.txt"));
  // The count comes first in the file but is known only at the end of the
  // history: the history waits in a file without a name, never whole in memory.
  const std::string shown_copy = "a temporary file in " + output_dir;
  const UniqueFd copy = create_unnamed_file(output_dir);
  const LoginHistory history = read_login_history(copy.get(), shown_copy, time_limit);
  if (!history.warning.empty()) logger.warning(history.warning);
  file.write_and_close("用户登录总计数： " + std::to_string(history.logins) + "\n" + "\n" + "\n",
                       copy.get(), shown_copy);
  logger.info("get in userLoginCounts");
  return history.read;
}

void ExternalDeviceRecord::useCmdHistory() {
  RecordFile file(join_path(output_dir, "usercmd.csv"));
  file.write("\n");
  LinesContaining user_commands("USER_CMD", file.fd(), file.path());
  run_audit_tool(
      {"ausearch", "--format", "csv"}, "audit search",
      [&](std::string_view piece) { user_commands.add(piece); }, time_limit, logger);
  user_commands.finish();
  file.close();
  logger.info("get in useCmdHistory");
}

AuditRun ExternalDeviceRecord::useCmdSummary() {
  RecordFile file(join_path(output_dir, "useCmdSummary.txt"));
  file.write("\n");
  int write_error = 0;  // the first failed write; the report is still read to its end
  const AuditRun run = run_audit_tool(
      {"aureport", "-i", "--executable", "--summary"}, "audit summary",
      [&](std::string_view piece) {
        if (write_error == 0) write_error = write_all_or_errno(file.fd(), piece);
      },
      time_limit, logger);
  if (write_error != 0)
    throw Failure(system_error_text("cannot write " + file.path(), write_error));
  file.close();
  logger.info("get in useCmdSummary");
  return run;
}

}  // namespace kelmotra
