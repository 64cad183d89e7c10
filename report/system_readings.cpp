#include "report/system_readings.h"

#include <dirent.h>
#include <fcntl.h>
#include <gnu/libc-version.h>
#include <sys/resource.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <set>
#include <thread>
#include <utility>

#include "base/failure.h"
#include "base/file_io.h"
#include "base/unique_fd.h"
#include "report/proc_texts.h"

namespace kelmotra {
namespace {

// The whole text of a (proc or sysfs) file; such files report no size, so
// this reads to the end.
std::string read_text_file(const std::string& path) { return read_file(path, path); }

// Like read_text_file, but an absent or unreadable file gives nothing.
std::optional<std::string> try_read_text_file(const std::string& path) {
  try {
    return read_text_file(path);
  } catch (const Failure&) {
    return std::nullopt;
  }
}

// Takes the leading decimal number and ignores what follows it, such as the closing newline:
// "12\n" gives 12. Absent text, text without a number and a value outside long all give nothing.
std::optional<long> first_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  char* end = nullptr;
  // strtol sets errno on overflow but never clears it, so a stale error would reject a good
  // number.
  errno = 0;
  long value = std::strtol(text->c_str(), &end, 10);
  if (end == text->c_str() || errno != 0) return std::nullopt;
  return value;
}

bool all_digits(const char* name) {
  // An empty name must fail: cores() passes what follows "cpu", and a bare "cpu" is no processor.
  if (*name == '\0') return false;
  for (const char* p = name; *p; ++p) {
    if (*p < '0' || *p > '9') return false;
  }
  return true;
}

CpuTimes read_cpu_times() {
  CpuTimes times;
  if (!parse_cpu_times(read_text_file("/proc/stat"), times)) {
    throw Failure("cannot read processor times from /proc/stat: no cpu line");
  }
  return times;
}

// The shortest processor sample.
constexpr std::chrono::seconds kSampleLength{1};

// The most a /proc/{pid}/stat text holds: 52 numbers and a name of 64 bytes.
constexpr size_t kMaxProcessStat = 4096;

// utime + stime of process `pid` ("self" for this one) in clock ticks; 0 when
// it is gone or its text is not understood.
std::uint64_t process_ticks(const std::string& pid) {
  const std::string path = "/proc/" + pid + "/stat";
  const UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (file.get() < 0) return 0;
  std::string text;
  if (read_all_or_errno(file.get(), kMaxProcessStat, text) != 0) return 0;
  std::uint64_t ticks = 0;
  return parse_process_ticks(text, ticks) ? ticks : 0;
}

// The processor time of this process's children that it has reaped, in clock ticks.
std::uint64_t reaped_children_ticks() {
  rusage usage{};
  if (::getrusage(RUSAGE_CHILDREN, &usage) != 0) return 0;
  const auto micros = [](const timeval& t) {
    return static_cast<std::uint64_t>(t.tv_sec) * 1000000 + static_cast<std::uint64_t>(t.tv_usec);
  };
  const long ticks_per_second = ::sysconf(_SC_CLK_TCK);
  if (ticks_per_second <= 0) return 0;
  return (micros(usage.ru_utime) + micros(usage.ru_stime)) *
         static_cast<std::uint64_t>(ticks_per_second) / 1000000;
}

// Seconds since the epoch of the local wall-clock reading of `t`, taken as if it were UTC,
// so that differences follow the local clock (summer time included).
std::int64_t local_wall_seconds(std::time_t t) {
  std::tm local{};
  if (!::localtime_r(&t, &local)) throw Failure("cannot convert a time to local time");
  // In a zone two hours ahead of UTC, t = 0 reads 02:00 locally and gives 7200.
  return static_cast<std::int64_t>(::timegm(&local));
}

}  // namespace

HostIdentity LinuxStatistics::identity() {
  struct utsname names {};
  if (::uname(&names) != 0) throw Failure(system_error_text("cannot read uname", errno));
  HostIdentity id;
  id.system = names.sysname;
  id.kernel_version = names.version;
  id.node = names.nodename;
  id.machine = names.machine;
  id.platform =
      id.system + "-" + names.release + "-" + id.machine + "-with-glibc" + ::gnu_get_libc_version();
  id.processor = parse_model_name(read_text_file("/proc/cpuinfo"));
  if (id.processor.empty()) id.processor = id.machine;
  return id;
}

LinuxStatistics::Sample LinuxStatistics::read_sample() const {
  Sample sample;
  sample.when = std::chrono::steady_clock::now();
  const CpuTimes host = read_cpu_times();
  sample.host_total = host.total;
  sample.host_idle = host.idle;
  sample.own = process_ticks("self") + reaped_children_ticks();
  if (own_ != nullptr) {
    for (const pid_t pid : own_->pids()) sample.own += process_ticks(std::to_string(pid));
  }
  return sample;
}

void LinuxStatistics::start_cpu_sample() { started_ = read_sample(); }

double LinuxStatistics::cpu_percent() {
  const Sample before = started_ ? *started_ : read_sample();
  started_.reset();
  std::this_thread::sleep_until(before.when + kSampleLength);
  const Sample after = read_sample();
  // A process reaped in between moves from its own reading into the children's,
  // whole: its time before the sample leaves the sum again with its reading.
  const std::uint64_t own = after.own > before.own ? after.own - before.own : 0;
  return cpu_percent_between({before.host_total, before.host_idle},
                             {after.host_total, after.host_idle}, own);
}

CoreCounts LinuxStatistics::cores() {
  CoreCounts counts;
  long online = ::sysconf(_SC_NPROCESSORS_ONLN);
  if (online < 1)
    throw Failure(system_error_text("cannot read the number of online processors", errno));
  counts.logical = static_cast<unsigned>(online);

  // A physical core is one (package, core) pair of the online processors' topology.
  const std::string root = "/sys/devices/system/cpu";
  const UniqueDir dir(::opendir(root.c_str()));
  // Without the sysfs folder the logical count is still returned.
  if (!dir) return counts;
  std::set<std::pair<long, long>> pairs;
  bool complete = true;
  while (dirent* entry = ::readdir(dir.get())) {
    if (std::string_view(entry->d_name).substr(0, 3) != "cpu" || !all_digits(entry->d_name + 3)) {
      continue;
    }
    const std::string cpu = root + "/" + entry->d_name;
    // Only a definite 0 excludes a processor. A missing "online" file, usual for one that cannot
    // be switched off, compares unequal to 0 and keeps it in the count.
    if (first_number(try_read_text_file(cpu + "/online")) == 0L) continue;
    auto package = first_number(try_read_text_file(cpu + "/topology/physical_package_id"));
    auto core = first_number(try_read_text_file(cpu + "/topology/core_id"));
    if (!package || !core) {
      // One processor with unknown topology voids the physical count, which would otherwise come
      // out too low.
      complete = false;
      continue;
    }
    // The set merges hardware threads: two processors that both read (0, 0) count as one core,
    // while (0, 0) and (1, 0) in different packages stay two.
    pairs.emplace(*package, *core);
  }
  if (complete && !pairs.empty()) counts.physical = static_cast<unsigned>(pairs.size());
  return counts;
}

LoadAverages LinuxStatistics::load() {
  LoadAverages averages;
  if (!parse_loadavg(read_text_file("/proc/loadavg"), averages)) {
    throw Failure("cannot read load averages from /proc/loadavg: no figures");
  }
  return averages;
}

MemoryReading LinuxStatistics::memory() {
  MemoryReading reading;
  if (!parse_meminfo(read_text_file("/proc/meminfo"), reading)) {
    throw Failure("cannot read memory figures from /proc/meminfo: no MemTotal");
  }
  return reading;
}

DiskReading LinuxStatistics::disk() {
  struct statvfs fs {};
  if (::statvfs("/", &fs) != 0)
    throw Failure(system_error_text("cannot read file system usage of /", errno));
  // f_bfree includes the blocks reserved for root and f_bavail does not. All three counts are in
  // units of f_frsize.
  return disk_reading(fs.f_blocks, fs.f_bfree, fs.f_bavail, fs.f_frsize);
}

NetworkReading LinuxStatistics::network() { return parse_net_dev(read_text_file("/proc/net/dev")); }

std::int64_t LinuxStatistics::uptime_microseconds() {
  std::int64_t boot = 0;
  if (!parse_boot_time(read_text_file("/proc/stat"), boot)) {
    throw Failure("cannot read the boot time from /proc/stat: no btime line");
  }
  timespec now{};
  if (::clock_gettime(CLOCK_REALTIME, &now) != 0) {
    throw Failure(system_error_text("cannot read the clock", errno));
  }
  // Both ends go through local time, so a change to summer time since boot adds 3600 s to the
  // elapsed time.
  std::int64_t seconds =
      local_wall_seconds(now.tv_sec) - local_wall_seconds(static_cast<std::time_t>(boot));
  // The boot time is in whole seconds, so the fraction comes from the clock alone: 90 s and
  // 5000000 ns give 90005000.
  return seconds * 1000000 + now.tv_nsec / 1000;
}

std::time_t LinuxStatistics::boot_time() {
  std::int64_t boot = 0;
  if (!parse_boot_time(read_text_file("/proc/stat"), boot)) {
    throw Failure("cannot read the boot time from /proc/stat: no btime line");
  }
  return static_cast<std::time_t>(boot);
}

std::uint64_t LinuxStatistics::process_count() {
  const UniqueDir dir(::opendir("/proc"));
  if (!dir) throw Failure(system_error_text("cannot read /proc", errno));
  std::uint64_t count = 0;
  while (dirent* entry = ::readdir(dir.get())) {
    // Each process has a folder named by its number; threads do not appear in this listing.
    if (all_digits(entry->d_name)) ++count;
  }
  return count;
}

}  // namespace kelmotra
