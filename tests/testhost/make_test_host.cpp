// make_test_host: writes a collectd-like host data directory of real RRD files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "tests/testhost/test_host.h"

namespace {

using kelmotra::testhost::TestHostOptions;

// Turns the command line into TestHostOptions, has write_test_host write the files and prints a
// summary. main reads the flags in one pass, gathering names and counts in locals, and settles
// which of them apply after the loop; names therefore win over a count wherever they stand on the
// line. Bad arguments and exceptions from the writing both end in fail, with a message on stderr
// and status 1.
constexpr const char* kUsage = R"(Usage: make_test_host --root DIR [options]

Writes DIR/HOST/ as collectd's rrdtool plugin would: real RRD files (10 s step,
AVERAGE/MIN/MAX archives reaching back a year) for processors, temperature, load,
disks, SMART, memory, interfaces, free memory blocks, connection tracking, file
systems, huge pages, IPC, file handles and processes, filled with varying values.
Existing files of the same names are replaced; other files stay.

Options:
  --root DIR             data root (required); the host folder is DIR/HOST
  --host NAME            host folder name (default: this machine's host name)
  --days D               days of history, fractions allowed (default 2, at most 3660)
  --end SECONDS          time of the last update in seconds since 1970 (default: now)
  --seed N               varies the values; the same seed writes the same values (default 1)
  --cpus N               processor folders cpu-0 .. cpu-N-1 (default 8)
  --disks N              SATA disks sda, sdb, ...: disk-X and smart-X (default 2)
  --disk NAME            a SATA disk by name (repeatable; replaces --disks)
  --nvme N               NVMe disks nvme0n1, ...: smart-X (default 1)
  --nvme-disk NAME       an NVMe disk by name (repeatable; replaces --nvme)
  --interfaces N         interfaces lo, eth0, eth1, ... (default: this machine's
                         interfaces that have addresses)
  --interface NAME       an interface by name (repeatable; replaces --interfaces)
  --processes N          process folders nginx, php-fpm, ..., worker-21, ... (default 20)
  --process NAME         a process by name, blanks allowed (repeatable; replaces --processes)
  --hugepages N          huge-page folders mm-2048Kb, node0-2048Kb, ... (default 2)
  --hugepage-folder NAME a huge-page folder hugepages-NAME (repeatable; replaces --hugepages)
  --omit PATTERN         leave out a folder or file, relative to the host folder; shell
                         globs allowed, '*' stops at '/' (repeatable), e.g. conntrack,
                         cpu-1/cpu-wait.rrd, 'processes-*'
  --no-extras            write only the files the report reads (real hosts hold more)
  --uptime               also write uptime/uptime.rrd (collectd's uptime plugin)
  --quiet                print no summary line
  -h, --help             print this help and exit
)";

// Never returns, so callers need no path of their own after an error. std::exit does not unwind
// the stack: destructors of local objects in the callers do not run.
[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "make_test_host: %s\n", message.c_str());
  std::exit(1);
}

// Accepts text that is a number from start to end and lies within low and high, both included;
// otherwise it ends the program with a message naming the flag.
long long whole_number(const std::string& flag, const std::string& text, long long low,
                       long long high) {
  size_t used = 0;
  long long v = 0;
  try {
    // stoll stops at the first character that does not fit and reports how many it read. For "12x"
    // that is 2 of 3, which the length check below turns down.
    v = std::stoll(text, &used);
  } catch (const std::exception&) {
    // Empty text, text without a number and values too large for long long all throw; 0 marks them
    // as unread for the shared check below.
    used = 0;
  }
  if (used == 0 || used != text.size() || v < low || v > high) {
    fail(flag + " wants a whole number from " + std::to_string(low) + " to " +
         std::to_string(high) + ", not '" + text + "'");
  }
  return v;
}

// Checks the form but not the range, and takes what stod takes, such as "0.5" or "1e2". The limits
// for days are in check_options.
double real_number(const std::string& flag, const std::string& text) {
  size_t used = 0;
  double v = 0;
  try {
    v = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used == 0 || used != text.size()) fail(flag + " wants a number, not '" + text + "'");
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  TestHostOptions options;
  bool quiet = false;
  bool interfaces_chosen = false;
  std::vector<std::string> disks, nvme, interfaces, processes, hugepages;
  // -1 stands for a flag that was not given, which keeps it apart from 0, a request for none.
  int disk_count = -1, nvme_count = -1, interface_count = -1, process_count = -1,
      hugepage_count = -1;

  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    // Ends at once with status 0, so help works without --root; a wrong argument before it is
    // still reported first.
    if (flag == "-h" || flag == "--help") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    // The flags without a value are handled before the next argument is taken as one. A new flag
    // of this kind belongs up here, or it would swallow its neighbour.
    if (flag == "--no-extras") {
      options.extras = false;
      continue;
    }
    if (flag == "--uptime") {
      options.uptime = true;
      continue;
    }
    if (flag == "--quiet") {
      quiet = true;
      continue;
    }
    // The last argument has nothing after it to serve as a value. The rfind call tests whether it
    // starts with "--", which picks the wording of the message.
    if (i + 1 >= argc)
      fail(flag.rfind("--", 0) == 0 ? flag + " wants a value" : "unknown argument '" + flag + "'");
    // Takes the next argument whatever it looks like, so "--seed --quiet" fails with "--quiet" as
    // a bad number.
    const std::string value = argv[++i];
    // The upper bounds keep the casts to int below within range. Disks stop at 702 = 26 + 26 * 26,
    // which is sda to sdzz.
    constexpr long long kMaxCount = 100000;
    if (flag == "--root")
      options.root = value;
    else if (flag == "--host")
      options.host = value;
    else if (flag == "--days")
      options.days = real_number(flag, value);
    else if (flag == "--end")
      options.end_time = static_cast<time_t>(whole_number(flag, value, 1, 4102444800LL));
    else if (flag == "--seed")
      options.seed = static_cast<unsigned>(whole_number(flag, value, 0, 4294967295LL));
    else if (flag == "--cpus")
      options.cpus = static_cast<int>(whole_number(flag, value, 0, 4096));
    else if (flag == "--disks")
      disk_count = static_cast<int>(whole_number(flag, value, 0, 702));
    else if (flag == "--disk")
      disks.push_back(value);
    else if (flag == "--nvme")
      nvme_count = static_cast<int>(whole_number(flag, value, 0, kMaxCount));
    else if (flag == "--nvme-disk")
      nvme.push_back(value);
    else if (flag == "--interfaces")
      interface_count = static_cast<int>(whole_number(flag, value, 0, kMaxCount));
    else if (flag == "--interface")
      interfaces.push_back(value);
    else if (flag == "--processes")
      process_count = static_cast<int>(whole_number(flag, value, 0, kMaxCount));
    else if (flag == "--process")
      processes.push_back(value);
    else if (flag == "--hugepages")
      hugepage_count = static_cast<int>(whole_number(flag, value, 0, kMaxCount));
    else if (flag == "--hugepage-folder")
      hugepages.push_back(value);
    else if (flag == "--omit")
      options.omit.push_back(value);
    else
      fail("unknown option '" + flag + "' (see --help)");
  }
  // Can be judged only after the loop, as the flags come in any order.
  if (options.root.empty()) fail("--root DIR is required (see --help)");

  using namespace kelmotra::testhost;
  // Names come before a count, and with neither the list already in options stays. "--disks 0"
  // reaches the second branch and empties the list. The next three groups follow the same pattern.
  if (!disks.empty())
    options.disks = disks;
  else if (disk_count >= 0)
    options.disks = default_disk_names(disk_count);
  if (!nvme.empty())
    options.nvme_disks = nvme;
  else if (nvme_count >= 0)
    options.nvme_disks = default_nvme_names(nvme_count);
  if (!processes.empty())
    options.processes = processes;
  else if (process_count >= 0)
    options.processes = default_process_names(process_count);
  if (!hugepages.empty())
    options.hugepage_folders = hugepages;
  else if (hugepage_count >= 0)
    options.hugepage_folders = default_hugepage_folders(hugepage_count);
  // Interfaces differ from the other lists: without a choice they come from this machine, not from
  // the preset options.
  interfaces_chosen = !interfaces.empty() || interface_count >= 0;

  // Covers the interface listing as well as the writing, because live_interface_names throws when
  // the system call fails.
  try {
    if (!interfaces.empty())
      options.interfaces = interfaces;
    else if (interface_count >= 0)
      options.interfaces = default_interface_names(interface_count);
    if (!interfaces_chosen) {
      // The report draws the interfaces this machine has, so the demo host has those.
      std::vector<std::string> live = live_interface_names();
      // When no interface has an address, the preset list in options stays.
      if (!live.empty()) options.interfaces = live;
    }
    // A steady clock does not jump when the system time is set, and it starts after the options
    // are settled, so the time printed is that of write_test_host alone.
    const auto started = std::chrono::steady_clock::now();
    const TestHostResult result = write_test_host(options);
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    if (!quiet) {
      std::printf("make_test_host: wrote %zu files under %s in %.2f s\n", result.files.size(),
                  result.host_dir.c_str(), took.count());
    }
  } catch (const std::exception& e) {
    // Files written before the exception are not removed here.
    fail(e.what());
  }
  return 0;
}
