#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "temp_folder.h"

extern char** environ;

namespace kelmotra::testing_support {

// What one run of a program left: exit status and both output streams.
struct ProgramOutput {
  int status = -1;  // exit code, or 128 + signal
  std::string out;
  std::string err;
  // Peak resident memory of the program or of any child it waited for (wait4
  // counts both); Linux counts the starting process's peak up to the exec too,
  // so this is an upper bound.
  long peak_kib = 0;
  double seconds = 0;  // from its start to its end
  // Processor time (user and system) of the program and the children it waited
  // for: unlike `seconds`, hardly longer on a busy machine.
  double processor_seconds = 0;
};

// A program started by start_program_file and not yet waited for.
struct StartedProgram {
  pid_t pid = -1;
  std::string out_path;  // where its standard output goes
  std::string err_path;  // where its standard error goes
  std::chrono::steady_clock::time_point start;
};

// Starts `program` with argv[1..] = `args` and the environment extended by `env`
// (a variable given there replaces the inherited one), standard output and
// standard error going to files in `scratch`; does not wait.
inline StartedProgram start_program_file(
    const std::string& program, const std::vector<std::string>& args,
    const std::vector<std::pair<std::string, std::string>>& env, const std::string& scratch) {
  std::vector<std::string> argv_texts = {program};
  argv_texts.insert(argv_texts.end(), args.begin(), args.end());
  std::vector<std::string> env_texts;
  for (char** e = environ; e && *e; ++e) {
    std::string entry(*e);
    bool replaced = false;
    for (const auto& [key, value] : env) replaced = replaced || entry.rfind(key + "=", 0) == 0;
    if (!replaced) env_texts.push_back(entry);
  }
  for (const auto& [key, value] : env) env_texts.push_back(key + "=" + value);
  std::vector<char*> argv, envp;
  for (std::string& t : argv_texts) argv.push_back(t.data());
  argv.push_back(nullptr);
  for (std::string& t : env_texts) envp.push_back(t.data());
  envp.push_back(nullptr);

  StartedProgram started{-1, scratch + "/.stdout", scratch + "/.stderr",
                         std::chrono::steady_clock::now()};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, started.out_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, started.err_path.c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC, 0600);
  int rc =
      ::posix_spawn(&started.pid, program.c_str(), &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) throw std::runtime_error("cannot start " + program);
  return started;
}

// Waits for a started program and collects what it left.
inline ProgramOutput wait_program(const StartedProgram& started) {
  int status = 0;
  rusage usage{};
  while (::wait4(started.pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) throw std::runtime_error("cannot wait for a started program");
  }
  ProgramOutput result;
  result.peak_kib = usage.ru_maxrss;
  result.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started.start).count();
  result.processor_seconds =
      static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  result.out = read_bytes(started.out_path);
  result.err = read_bytes(started.err_path);
  std::filesystem::remove(started.out_path);
  std::filesystem::remove(started.err_path);
  return result;
}

// Runs `program` as start_program_file starts it and waits for it.
inline ProgramOutput run_program_file(const std::string& program,
                                      const std::vector<std::string>& args,
                                      const std::vector<std::pair<std::string, std::string>>& env,
                                      const std::string& scratch) {
  return wait_program(start_program_file(program, args, env, scratch));
}

// Runs the built kelmotra_run the same way.
inline ProgramOutput run_kelmotra(const std::vector<std::string>& args,
                                  const std::vector<std::pair<std::string, std::string>>& env,
                                  const std::string& scratch) {
  return run_program_file(KELMOTRA_RUN_PATH, args, env, scratch);
}

// How many lines of a run's standard error end it ("kelmotra_run: ..."), as
// opposed to log lines.
inline int fatal_lines(const std::string& err) {
  int count = 0;
  size_t at = 0;
  while (at < err.size()) {
    size_t end = err.find('\n', at);
    if (end == std::string::npos) end = err.size();
    count += err.compare(at, 14, "kelmotra_run: ") == 0;
    at = end + 1;
  }
  return count;
}

// Writes a settings file as the run accepts it: mode 0600 whatever the umask
// (a file others can write is refused, one others can read draws a warning).
inline void write_settings(const std::string& path, const std::string& text) {
  write_bytes(path, text);
  ::chmod(path.c_str(), 0600);
}

// A settings file that load_config accepts, with the work and data folders in
// `root` and collectd's configuration (absent unless a test writes it) there too;
// `extra` lines go before the company table. Unless `extra` sets graph_timeout,
// it is an hour: under the sanitizers on a busy machine one graph may take longer
// than the 30 s a host allows by default.
inline std::string valid_settings(const std::string& root, const std::string& extra = "") {
  const std::string timeout =
      extra.find("graph_timeout") == std::string::npos ? "graph_timeout = 3600\n" : "";
  return "zip_password = \"987654321\"\n"
         "work_path = \"" +
         root +
         "/work\"\n"
         "data_directory = \"" +
         root +
         "/data\"\n"
         "collectd_config = \"" +
         root + "/collectd.conf\"\n" + timeout + extra +
         "[company_info]\n"
         "name = \"Acme <b>*\"\n"
         "address = \"1 Road\"\n"
         "contact = \"+00 123\"\n"
         "email = \"ops@acme.test\"\n";
}

}  // namespace kelmotra::testing_support
