#include "tests/testhost/test_host.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "tests/testhost/rrd_file_writer.h"

namespace kelmotra::testhost {
namespace {

// Spacing of updates by age: one update per row of the finest archive that still
// holds that age. collectd's 10 s over the 1200 rows of the finest archive, then
// 70 s, 500 s, 2230 s and 26350 s (rows of 7, 50, 223 and 2635 steps).
time_t spacing_for_age(time_t age) {
  if (age <= 1200L * 10) return 10;
  if (age <= 1235L * 70) return 70;
  if (age <= 1210L * 500) return 500;
  if (age <= 1202L * 2230) return 2230;
  return 26350;
}

// Creates `path` as a folder unless one is there.
void make_folder(const std::string& path) {
  if (::mkdir(path.c_str(), 0755) == 0) return;
  const int err = errno;
  struct stat st {};
  if (err == EEXIST && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return;
  throw std::runtime_error("cannot create folder " + path + ": " +
                           std::strerror(err == EEXIST ? ENOTDIR : err));
}

// Creates `path` with its missing parents.
void make_folders(const std::string& path) {
  for (size_t slash = path.find('/', 1); slash != std::string::npos;
       slash = path.find('/', slash + 1)) {
    make_folder(path.substr(0, slash));
  }
  make_folder(path);
}

}  // namespace

std::vector<time_t> update_times(time_t end, double days) {
  end -= end % 10;
  time_t start = end - static_cast<time_t>(std::llround(days * 86400.0));
  start -= start % 10;
  // Walked back from the end, so every finer stretch is whole up to its oldest row.
  std::vector<time_t> times;
  for (time_t t = end;;) {
    times.push_back(t);
    if (t <= start) break;
    const time_t step = spacing_for_age(end - t + 1);
    t = std::max(start, (t - 1) / step * step);
  }
  std::reverse(times.begin(), times.end());
  return times;
}

TestHostResult write_test_host(const TestHostOptions& options) {
  if (options.root.empty()) throw std::invalid_argument("the data root is empty");
  const std::string host = options.host.empty() ? local_host_name() : options.host;
  if (host.empty() || host == "." || host == ".." || host.find('/') != std::string::npos) {
    throw std::invalid_argument("host name '" + host + "' cannot name a folder");
  }
  const std::vector<PlannedFile> files = plan_test_host(options);
  const std::vector<time_t> times =
      update_times(options.end_time != 0 ? options.end_time : std::time(nullptr), options.days);

  TestHostResult result;
  result.host_dir = options.root + "/" + host;
  make_folders(result.host_dir);
  std::string last_folder;
  for (const PlannedFile& f : files) {
    if (f.folder != last_folder) make_folder(result.host_dir + "/" + f.folder);
    last_folder = f.folder;
    result.files.push_back(f.relative_path());
  }

  // Files are independent: several workers write them, each taking the next one.
  // The first failure stops the others from taking more and is thrown here.
  std::atomic<size_t> next{0};
  std::exception_ptr failure;
  std::mutex failure_lock;
  auto work = [&] {
    for (size_t i = next++; i < files.size(); i = next++) {
      try {
        write_rrd_file(result.host_dir + "/" + files[i].relative_path(), files[i], times);
      } catch (...) {
        std::lock_guard<std::mutex> hold(failure_lock);
        if (!failure) failure = std::current_exception();
        next = files.size();
      }
    }
  };
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const size_t workers =
      std::min<size_t>(options.threads > 0 ? options.threads : hardware, files.size());
  std::vector<std::thread> pool;
  for (size_t w = 1; w < workers; ++w) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failure) std::rethrow_exception(failure);
  return result;
}

}  // namespace kelmotra::testhost
