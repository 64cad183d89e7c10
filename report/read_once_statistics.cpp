#include "report/read_once_statistics.h"

namespace kelmotra {

template <typename T, typename Read>
T ReadOnceStatistics::replay(Kept<T>& kept, Read read) {
  if (kept.failure) std::rethrow_exception(kept.failure);
  if (!kept.value) {
    try {
      kept.value = read();
    } catch (...) {
      kept.failure = std::current_exception();
      throw;
    }
  }
  return *kept.value;
}

void ReadOnceStatistics::read_all() {
  start_cpu_sample();
  read_at_ = std::time(nullptr);
  // Each call keeps its reading or its failure; the failures are thrown again where the summary
  // asks.
  const auto keep = [](auto read) {
    try {
      read();
    } catch (...) {  // NOLINT(bugprone-empty-catch): kept for its call
    }
  };
  keep([this] { identity(); });
  keep([this] { cores(); });
  keep([this] { load(); });
  keep([this] { memory(); });
  keep([this] { disk(); });
  keep([this] { network(); });
  keep([this] { uptime_microseconds(); });
  keep([this] { boot_time(); });
  keep([this] { process_count(); });
  // The processor share is read where the first report asks for it, its
  // sample having run beside that report's work (the run's own time left out).
}

void ReadOnceStatistics::start_cpu_sample() {
  if (sample_started_ || cpu_percent_.value || cpu_percent_.failure) return;
  source_.start_cpu_sample();
  sample_started_ = true;
}

HostIdentity ReadOnceStatistics::identity() {
  return replay(identity_, [this] { return source_.identity(); });
}
double ReadOnceStatistics::cpu_percent() {
  return replay(cpu_percent_, [this] { return source_.cpu_percent(); });
}
CoreCounts ReadOnceStatistics::cores() {
  return replay(cores_, [this] { return source_.cores(); });
}
LoadAverages ReadOnceStatistics::load() {
  return replay(load_, [this] { return source_.load(); });
}
MemoryReading ReadOnceStatistics::memory() {
  return replay(memory_, [this] { return source_.memory(); });
}
DiskReading ReadOnceStatistics::disk() {
  return replay(disk_, [this] { return source_.disk(); });
}
NetworkReading ReadOnceStatistics::network() {
  return replay(network_, [this] { return source_.network(); });
}
std::int64_t ReadOnceStatistics::uptime_microseconds() {
  return replay(uptime_, [this] { return source_.uptime_microseconds(); });
}
std::time_t ReadOnceStatistics::boot_time() {
  return replay(boot_time_, [this] { return source_.boot_time(); });
}
std::uint64_t ReadOnceStatistics::process_count() {
  return replay(process_count_, [this] { return source_.process_count(); });
}

}  // namespace kelmotra
