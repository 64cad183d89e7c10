#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

#include "base/run_processes.h"

namespace kelmotra {

// Who and what the host is: the kernel's identification and the processor name.
struct HostIdentity {
  std::string system;          // operating-system name, e.g. "Linux"
  std::string kernel_version;  // the kernel's version text (build number and date)
  std::string node;            // network node name
  std::string platform;        // "{system}-{release}-{machine}-with-glibc{version}"
  std::string machine;         // machine architecture, e.g. "x86_64"
  std::string processor;       // model name, or the machine architecture when there is none
};

// Processor counts; `physical` is empty when the topology cannot be determined.
struct CoreCounts {
  std::optional<unsigned> physical;
  unsigned logical = 0;
};

struct LoadAverages {
  double one = 0, five = 0, fifteen = 0;
};

struct MemoryReading {
  std::uint64_t total = 0, available = 0;  // bytes
  double percent = 0;
};

struct DiskReading {
  std::uint64_t total = 0, used = 0, free = 0;  // bytes
  double percent = 0;
};

struct NetworkReading {
  std::uint64_t sent = 0, received = 0;  // bytes
};

// The live figures of the report's summary. An interface only because tests
// render the summary from fixed readings. Every reading the operating system
// refuses throws Failure naming the file or call (the summary shows a refused
// uptime as a line of its own).
class SystemStatistics {
 public:
  virtual ~SystemStatistics() = default;
  virtual HostIdentity identity() = 0;
  // Begins the processor sample: reads the host's and the run's own processor
  // times now, so that the sample runs while the run works.
  virtual void start_cpu_sample() = 0;
  // The share in percent of the host's processor time that was busy with work
  // other than the run's own, over the sample begun by start_cpu_sample (begun
  // now when there is none), at least one second long: blocks for what is left
  // of that second. Ends the sample.
  virtual double cpu_percent() = 0;
  virtual CoreCounts cores() = 0;
  virtual LoadAverages load() = 0;
  virtual MemoryReading memory() = 0;
  // Usage of the file system mounted at "/".
  virtual DiskReading disk() = 0;
  // Totals over every interface of the host.
  virtual NetworkReading network() = 0;
  // Local date and time now minus that of the system's start, in microseconds.
  virtual std::int64_t uptime_microseconds() = 0;
  // When the system started, in seconds since the epoch (absolute: no change
  // of the zone's offset in between counts). By default now minus the uptime.
  virtual std::time_t boot_time() {
    return std::time(nullptr) - static_cast<std::time_t>(uptime_microseconds() / 1000000);
  }
  virtual std::uint64_t process_count() = 0;
};

// Reads the running Linux system: uname, /proc, sysfs and statvfs. The run's
// own processor time is this process's and its children's (/proc/{pid}/stat of
// this process and of each process `own` lists; getrusage for the children
// reaped meanwhile).
class LinuxStatistics : public SystemStatistics {
 public:
  // `own` (none: this process and its reaped children only) must outlive the sample.
  explicit LinuxStatistics(const RunProcesses* own = nullptr) : own_(own) {}

  HostIdentity identity() override;
  void start_cpu_sample() override;
  double cpu_percent() override;
  CoreCounts cores() override;
  LoadAverages load() override;
  MemoryReading memory() override;
  DiskReading disk() override;
  NetworkReading network() override;
  std::int64_t uptime_microseconds() override;
  // The kernel's own boot time (btime of /proc/stat).
  std::time_t boot_time() override;
  std::uint64_t process_count() override;

 private:
  // The processor times at the sample's start.
  struct Sample {
    std::chrono::steady_clock::time_point when;
    std::uint64_t host_total = 0, host_idle = 0;  // the "cpu" line of /proc/stat
    std::uint64_t own = 0;                        // the run's own, in clock ticks
  };
  Sample read_sample() const;

  const RunProcesses* own_ = nullptr;
  std::optional<Sample> started_;
};

}  // namespace kelmotra
