#pragma once

#include <ctime>
#include <functional>
#include <string>
#include <vector>

// Writes collectd-like host data directories (real RRD files through librrd) for
// the demo, the tests and the benchmark. Not part of the installed program.
namespace kelmotra::testhost {

// Names for a chosen count: sda, sdb, ... / nvme0n1, nvme1n1, ... / lo, eth0, eth1, ...
// / nginx, php-fpm, ... then worker-21, ... / mm-2048Kb, node0-2048Kb, mm-1048576Kb, ...
std::vector<std::string> default_disk_names(int count);
std::vector<std::string> default_nvme_names(int count);
std::vector<std::string> default_interface_names(int count);
std::vector<std::string> default_process_names(int count);
std::vector<std::string> default_hugepage_folders(int count);

// Conditions for the findings section to report, planted at fixed times before
// the last update (all off by default); each changes only files collectd writes.
struct PlantedConditions {
  double full_file_system = 0;  // df-root's used share for 30 min, 3 h before the end (0: off)
  double filling_days = 0;      // df-boot grows steadily to be full this many days after the end
  double memory_peak = 0;     // memory used's share of the six memory files for 30 min, 4 h before
  double load_spike = 0;      // the 5-minute load for 30 min, 5 h before the end
  std::string process_down;   // this process has no instance for one hour, 7 h to 6 h before
  std::string process_never;  // this process has no instance at all
  std::string
      reallocating_disk;     // this SATA disk's reallocated sectors grow from 8 to 24, 12 h before
  std::string failing_disk;  // this SATA disk's available-reserved-space sits at its threshold 10
  std::string erring_interface;  // this interface's errors are error_share of its packets
  double error_share = 0.01;
  double conntrack_peak = 0;  // conntrack entries' share of the maximum for 30 min, 2 h before
  double gap_hours = 0;       // no file records anything for this long, ending 8 h before the end
  // With uptime written: the host restarts this many hours before the end, each
  // (its seconds since boot start again from 0 there).
  std::vector<double> restart_hours = {};
};

// What one host data directory holds. Every list keeps its order; names may hold
// blanks and other odd characters but never "/".
struct TestHostOptions {
  std::string root;     // data root; the host folder is root/host
  std::string host;     // host folder name; empty: this machine's gethostname()
  double days = 2;      // length of the recorded history, (0, 3660]
  time_t end_time = 0;  // time of the last update; 0: now
  unsigned seed = 1;    // varies the generated values; same seed, same files
  int cpus = 8;         // folders cpu-0 .. cpu-{cpus-1}
  std::vector<std::string> disks = {"sda", "sdb"};               // disk-X and smart-X (SATA files)
  std::vector<std::string> nvme_disks = {"nvme0n1"};             // smart-X (NVMe files)
  std::vector<std::string> interfaces = {"lo", "eth0", "eth1"};  // interface-X
  std::vector<std::string> processes = default_process_names(20);             // processes-X
  std::vector<std::string> hugepage_folders = {"mm-2048Kb", "node0-2048Kb"};  // hugepages-X
  // Relative paths or shell globs ("conntrack", "cpu-1/cpu-wait.rrd", "processes-*");
  // a pattern that matches a folder leaves the whole folder out. '*' stops at '/'.
  std::vector<std::string> omit;
  // Also write files real collectd hosts hold that the report never reads
  // (cpu-steal.rrd, df_complex-reserved.rrd, ps_vm.rrd, the plain "processes" folder, ...).
  bool extras = true;
  // Also write uptime/uptime.rrd, collectd's uptime plugin's seconds since boot
  // (the host booted 30 days before its history starts, then at restart_hours).
  bool uptime = false;
  PlantedConditions planted;
  unsigned threads = 0;  // files written at once; 0: one per processor
};

// Data-source kind as collectd's types.db gives it: a stored value, or a counter
// that the library turns into a rate per second.
enum class SourceKind { Gauge, Derive };

// One data source of a planned file.
struct DataSource {
  std::string name;  // "value", "rx", "shortterm", ...
  SourceKind kind = SourceKind::Gauge;
  std::string min = "U";  // bounds as types.db gives them
  std::string max = "U";
  std::function<double(time_t)> value;  // Gauge: the value at t; Derive: the rate at t
};

// One RRD file of the host: plugin folder, file name and data sources.
struct PlannedFile {
  std::string folder;  // "cpu-0", "interface-eth0", "ipc-shm"
  std::string file;    // "cpu-idle.rrd"
  std::vector<DataSource> sources;
  std::string relative_path() const { return folder + "/" + file; }
};

// What write_test_host wrote.
struct TestHostResult {
  std::string host_dir;            // root/host
  std::vector<std::string> files;  // relative paths, in writing order
};

// The names of this machine's network interfaces that have addresses, each once,
// in the order the system lists the addresses (the loopback included).
std::vector<std::string> live_interface_names();

// This machine's host name as gethostname() returns it.
std::string local_host_name();

// True when `relative_path` ("folder/file.rrd") or its folder matches one of `patterns`.
bool is_omitted(const std::string& relative_path, const std::vector<std::string>& patterns);

// Every file the host would hold, in writing order, after the omissions.
// Throws std::invalid_argument for options out of range or a name holding "/".
std::vector<PlannedFile> plan_test_host(const TestHostOptions& options);

// The update times of a history of `days` ending at `end` (rounded down to 10 s):
// every 10 s over the last 3 h 20 min, then coarser (70 s, 500 s, 2230 s, 26350 s)
// the further back, one per row of the archive that holds that age, aligned to the
// archives' consolidation steps.
std::vector<time_t> update_times(time_t end, double days);

// Writes the host folder and all planned files (existing files are replaced, other
// files stay). Each file has collectd's layout: step 10 s, heartbeat 20 s, AVERAGE,
// MIN and MAX archives of about 1200 rows reaching back a year.
// Throws std::invalid_argument for bad options, std::runtime_error naming the path
// and the reason when a folder or file cannot be written.
TestHostResult write_test_host(const TestHostOptions& options);

}  // namespace kelmotra::testhost
