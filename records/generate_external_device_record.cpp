#include "records/generate_external_device_record.h"

#include <fcntl.h>
#include <signal.h>

#include <cerrno>
#include <cstdlib>
#include <utility>

#include "base/child_process.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/file_output.h"
#include "base/paths.h"
#include "base/unique_fd.h"
#include "records/login_history.h"

namespace kelmotra {
namespace {

// A record file, created anew (0600, no link followed) when opened and written
// once before it is closed.
class RecordFile {
 public:
  explicit RecordFile(std::string path) : path_(std::move(path)), fd_(create_private_file(path_)) {}
  RecordFile(const RecordFile&) = delete;
  RecordFile& operator=(const RecordFile&) = delete;

  // Writes `bytes` unchanged and closes the file.
  void write_and_close(const std::string& bytes) {
    kelmotra::write_and_close(std::move(fd_), bytes, path_);
  }

  // Writes `head`, then a copy of what `rest_fd` holds (`rest_shown` names it),
  // and closes the file.
  void write_and_close(const std::string& head, int rest_fd, const std::string& rest_shown) {
    write_all(fd_.get(), head, path_);
    copy_from_start(rest_fd, rest_shown, fd_.get(), path_);
    close_written(std::move(fd_), path_);
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

}  // namespace

std::string superuser_command(const std::string& command, bool as_root) {
  return as_root ? command : "sudo " + command;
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
  found.audit_log = useCmdSummary();
  found.audit_daemon = audit_daemon_running();
  return found;
}

bool ExternalDeviceRecord::userLoginCounts() {
  RecordFile file(join_path(output_dir, "usercount.txt"));
  // The count comes first in the file but is known only at the end of the
  // history: the history waits in a file without a name, never whole in memory.
  const std::string shown_copy = "a temporary file in " + output_dir;
  const UniqueFd copy = create_unnamed_file(output_dir);
  const LoginHistory history = read_login_history(copy.get(), shown_copy);
  if (!history.warning.empty()) logger.warning(history.warning);
  file.write_and_close("用户登录总计数： " + std::to_string(history.logins) + "\n" + "\n" + "\n",
                       copy.get(), shown_copy);
  logger.info("get in userLoginCounts");
  return history.read;
}

void ExternalDeviceRecord::useCmdHistory() {
  RecordFile file(join_path(output_dir, "usercmd.csv"));
  const std::string events =
      run_shell(superuser_command("ausearch --format csv", running_as_root()) + " | grep USER_CMD")
          .out;
  file.write_and_close("\n" + events);
  logger.info("get in useCmdHistory");
}

bool ExternalDeviceRecord::useCmdSummary() {
  RecordFile file(join_path(output_dir, "useCmdSummary.txt"));
  const ChildResult report =
      run_shell(superuser_command("aureport -i --executable --summary", running_as_root()));
  file.write_and_close("\n" + report.out);
  logger.info("get in useCmdSummary");
  return report.exit_status == 0;
}

}  // namespace kelmotra
