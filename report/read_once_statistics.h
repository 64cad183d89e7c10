#pragma once

#include <cstdint>
#include <ctime>
#include <exception>
#include <optional>

#include "report/system_readings.h"

namespace kelmotra {

// The live readings of `source` taken once and replayed: each reading is made
// at its first call, and every later call returns it again (or throws the same
// failure again), so every host of a fleet shows the same readings, taken by
// one processor sample in all.
class ReadOnceStatistics : public SystemStatistics {
 public:
  explicit ReadOnceStatistics(SystemStatistics& source) : source_(source) {}

  // Takes every reading now, each failure kept for its call, notes the time,
  // and begins the processor sample (its share is read, and kept, where it is
  // first asked for).
  void read_all();
  // When read_all took the readings.
  std::time_t read_at() const { return read_at_; }

  HostIdentity identity() override;
  // Begins the source's sample unless a share is kept or a sample is begun.
  void start_cpu_sample() override;
  double cpu_percent() override;
  CoreCounts cores() override;
  LoadAverages load() override;
  MemoryReading memory() override;
  DiskReading disk() override;
  NetworkReading network() override;
  std::int64_t uptime_microseconds() override;
  std::time_t boot_time() override;
  std::uint64_t process_count() override;

 private:
  // One reading: its value, or the failure its first call threw.
  template <typename T>
  struct Kept {
    std::optional<T> value;
    std::exception_ptr failure;
  };
  template <typename T, typename Read>
  T replay(Kept<T>& kept, Read read);

  SystemStatistics& source_;
  std::time_t read_at_ = 0;
  bool sample_started_ = false;
  Kept<HostIdentity> identity_;
  Kept<double> cpu_percent_;
  Kept<CoreCounts> cores_;
  Kept<LoadAverages> load_;
  Kept<MemoryReading> memory_;
  Kept<DiskReading> disk_;
  Kept<NetworkReading> network_;
  Kept<std::int64_t> uptime_;
  Kept<std::time_t> boot_time_;
  Kept<std::uint64_t> process_count_;
};

}  // namespace kelmotra
