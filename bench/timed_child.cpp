// Stands in for an external program that kelmotra starts: run_bench.sh links it
// under that program's name (wkhtmltopdf) into the folder $KELMOTRA_BENCH_BIN,
// put first on PATH. It runs the real program (the next one of that name on
// PATH), waits for it and appends "name seconds max_rss_kb" to
// $KELMOTRA_BENCH_CHILD_LOG; the exit status is the real program's.

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string find_real(const std::string& name, const std::string& skip_dir) {
  const char* path = std::getenv("PATH");
  std::string rest = path ? path : "";
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(':', start);
    if (end == std::string::npos) end = rest.size();
    std::string dir = rest.substr(start, end - start);
    start = end + 1;
    if (dir.empty() || dir == skip_dir) continue;
    std::string candidate = dir + "/" + name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

}  // namespace

int main(int argc, char** argv) {
  std::string name = argv[0];
  if (size_t slash = name.rfind('/'); slash != std::string::npos) name = name.substr(slash + 1);
  const char* bin = std::getenv("KELMOTRA_BENCH_BIN");
  const char* log = std::getenv("KELMOTRA_BENCH_CHILD_LOG");
  std::string real = find_real(name, bin ? bin : "");
  if (real.empty()) {
    std::fprintf(stderr, "%s: no real program on PATH\n", name.c_str());
    return 127;
  }

  auto start = std::chrono::steady_clock::now();
  pid_t pid = ::fork();
  if (pid < 0) {
    std::perror("fork");
    return 126;
  }
  if (pid == 0) {
    std::vector<char*> args(argv, argv + argc);
    args.push_back(nullptr);
    ::execv(real.c_str(), args.data());
    std::perror(real.c_str());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  while (::wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) {
      std::perror("wait4");
      return 126;
    }
  }
  double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (log) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "%s %.3f %ld\n", name.c_str(), seconds, usage.ru_maxrss);
      std::fclose(out);
    }
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + WTERMSIG(status);
}
