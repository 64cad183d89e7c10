// The folders, files, data sources and value shapes of a generated host, named
// as collectd 5.12's plugins name them and typed as its types.db types them.
#include <fnmatch.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "tests/testhost/test_host.h"
#include "tests/testhost/value_models.h"

namespace kelmotra::testhost {
namespace {

using Fn = std::function<double(time_t)>;

// Plans the files of a generated host as folder, file name and data sources, where each source's
// value is a function of time. plan_test_host checks the options, rounds the end time and lets one
// function per subject append to a shared Planner. Afterwards it lays the recording gap over all
// sources and drops the omitted files. Timed conditions replace the normal curve through
// planted_in, in windows counted back from the end. Derived series copy the functions they build
// on, so a condition must be planted before anything that should show it is derived.
constexpr double GiB = 1024.0 * 1024.0 * 1024.0;
constexpr double MiB = 1024.0 * 1024.0;

// True when t lies in the stretch from `from` to `to` hours before `end`.
bool within(time_t end, time_t t, double from, double to) {
  // The start is excluded and the end included, so adjoining windows share no moment. From 5.5 to
  // 5 hours covers end - 19800 < t <= end - 18000, which is 180 updates at a 10 s step.
  return t > end - static_cast<time_t>(from * 3600) && t <= end - static_cast<time_t>(to * 3600);
}

// `normal`, but `planted` from `from` to `to` hours before `end`.
Fn planted_in(Fn normal, time_t end, double from, double to, Fn planted) {
  // Everything is captured by value because the returned function outlives this call. The window
  // is tested on each call, so windows can be nested by wrapping a function again; the outermost
  // one wins.
  return [end, from, to, normal = std::move(normal), planted = std::move(planted)](time_t t) {
    return within(end, t, from, to) ? planted(t) : normal(t);
  };
}

// For values that are whole counts. Halves go away from zero, so 2.5 becomes 3.
Fn rounded(Fn f) {
  return [f = std::move(f)](time_t t) { return std::round(f(t)); };
}

// The limits are text in RRDtool's notation, where "U" means no limit; a value outside them is
// stored as unknown.
DataSource gauge(std::string name, Fn value, std::string min = "0", std::string max = "U") {
  return {std::move(name), SourceKind::Gauge, std::move(min), std::move(max), std::move(value)};
}

// The function gives the rate itself, such as bytes per second, not a running counter.
DataSource derive(std::string name, Fn rate) {
  return {std::move(name), SourceKind::Derive, "0", "U", std::move(rate)};
}

// Collects the planned files; hands every series its own seed from its place.
class Planner {
 public:
  // The conditions are const from here on, so all planning functions see the same ones.
  Planner(unsigned seed, time_t last_update, PlantedConditions conditions)
      : end(last_update), planted(std::move(conditions)), seed_(seed) {}

  // The moment that all planted windows count back from; plan_test_host has already rounded it to
  // the step.
  const time_t end;
  const PlantedConditions planted;

  // Mixes the text with the seed of the run. The same text gives the same key within a plan, which
  // plan_interface uses to rebuild a curve; unrelated series therefore need different texts, or
  // they share a seed.
  uint64_t key(const std::string& what) const { return hash_text(what, seed_); }
  Fn level_of(const std::string& what, double base, double spread, double floor = 0) const {
    return level(key(what), base, spread, floor);
  }
  // A number in [0, 1) fixed for `what`, to size things (a process's memory, ...).
  double pick(const std::string& what) const {
    // The remainder is at most 999999, so the result stays below 1: a key of 1234567 gives
    // 0.234567.
    return static_cast<double>(key(what) % 1000000) / 1000000.0;
  }
  void add(std::string folder, std::string file, std::vector<DataSource> sources) {
    // Files keep the order in which they are added, up to the list that plan_test_host returns.
    files.push_back({std::move(folder), std::move(file), std::move(sources)});
  }
  // One file of one data source "value".
  void add_value(const std::string& folder, const std::string& file, DataSource source) {
    add(folder, file, {std::move(source)});
  }

  // Filled by add; plan_test_host then wraps the sources in place and moves the kept files out.
  std::vector<PlannedFile> files;

 private:
  unsigned seed_;
};

// Gives each busy state a curve of its own and leaves the rest of 100 to idle, so the states of a
// processor add up to 100 while the busy ones stay below it.
void plan_cpus(Planner& p, int cpus, bool extras) {
  struct State {
    const char* name;
    double base, spread;
  };
  // The bases add up to 27.3, which puts idle around 72.7.
  static const State busy[] = {{"user", 18, 14},   {"system", 6, 4},         {"softirq", 0.6, 0.5},
                               {"nice", 0.8, 1.0}, {"interrupt", 0.3, 0.25}, {"wait", 1.5, 2.0},
                               {"steal", 0.1, 0.2}};
  // Drawn in the order collectd's cpu plugin dispatches its states.
  static const char* order[] = {"user",      "system",  "wait",  "nice",
                                "interrupt", "softirq", "steal", "idle"};
  for (int c = 0; c < cpus; ++c) {
    const std::string folder = "cpu-" + std::to_string(c);
    std::vector<std::pair<std::string, Fn>> rates;
    for (const State& s : busy)
      rates.emplace_back(s.name, p.level_of(folder + s.name, s.base, s.spread));
    std::vector<Fn> all;
    all.reserve(rates.size());
    for (const auto& r : rates) all.push_back(r.second);
    // The functions are copied into the lambda because the local vector ends with this pass of the
    // loop. If the busy states exceed 100 together, idle stops at 0 instead of going negative.
    rates.emplace_back("idle", [all](time_t t) {
      double used = 0;
      for (const Fn& f : all) used += f(t);
      return std::max(0.0, 100.0 - used);
    });
    for (const char* name : order) {
      // A steal file is skipped without extras, but its curve still counts in idle, so idle has
      // the same values with and without extras.
      if (!extras && std::string(name) == "steal") continue;
      // The result is used unchecked: a name in order needs an entry in busy, or must be "idle",
      // or this would dereference end().
      auto it =
          std::find_if(rates.begin(), rates.end(), [&](const auto& r) { return r.first == name; });
      p.add_value(folder, std::string("cpu-") + name + ".rrd", derive("value", it->second));
    }
  }
}

void plan_sensors(Planner& p, int cpus, bool extras) {
  const std::string folder = "sensors-coretemp-isa-0000";
  // With extras, 8 processors give 1 + 4 = 5 files, and 0 or 1 processor still gives 2; without
  // extras it is one file.
  const int files = extras ? 1 + std::clamp(cpus / 2, 1, 4) : 1;
  for (int i = 1; i <= files; ++i) {
    const std::string name = "temperature-temp" + std::to_string(i);
    p.add_value(folder, name + ".rrd", gauge("value", p.level_of(name, 52, 14, 25), "U", "U"));
  }
  if (extras) {
    p.add_value("sensors-acpitz-acpi-0", "temperature-temp1.rrd",
                gauge("value", p.level_of("acpitz", 27.8, 2, 20), "U", "U"));
  }
}

void plan_load(Planner& p) {
  Fn one = p.level_of("load", 1.6, 1.2, 0.02);
  // Averages three points spread over the last five minutes, so it trails the short-term load:
  // samples of 1, 2 and 3 give 2. fifteen does the same over 900 seconds.
  Fn five = [one](time_t t) { return (one(t) + one(t - 150) + one(t - 300)) / 3.0; };
  // The spike goes into the midterm value alone and lasts half an hour; the other two averages
  // keep their normal curves.
  if (p.planted.load_spike > 0)
    five = planted_in(five, p.end, 5.5, 5, constant(p.planted.load_spike));
  Fn fifteen = [one](time_t t) { return (one(t) + one(t - 450) + one(t - 900)) / 3.0; };
  p.add("load", "load.rrd",
        {gauge("shortterm", one, "0", "5000"), gauge("midterm", five, "0", "5000"),
         gauge("longterm", fifteen, "0", "5000")});
}

void plan_disk(Planner& p, const std::string& disk, bool extras) {
  const std::string f = "disk-" + disk;
  // One file with a read and a write rate. The "r" and "w" in the key texts keep the two
  // directions from moving in step.
  auto rw = [&](const char* type, double read, double write) {
    p.add(f, std::string(type) + ".rrd",
          {derive("read", p.level_of(f + type + "r", read, read * 0.8)),
           derive("write", p.level_of(f + type + "w", write, write * 0.8))});
  };
  rw("disk_octets", 2.5e5, 6e5);
  rw("disk_ops", 20, 45);
  rw("disk_time", 2, 4);
  rw("disk_merged", 3, 12);
  p.add(f, "disk_io_time.rrd",
        {derive("io_time", p.level_of(f + "io", 120, 100)),
         derive("weighted_io_time", p.level_of(f + "wio", 300, 250))});
  if (extras)
    p.add_value(f, "pending_operations.rrd",
                gauge("value", rounded(p.level_of(f + "p", 0.3, 1.2))));
}

// Writes one file per SMART attribute with four sources each, then the summary files. The
// temperature attribute and smart_temperature.rrd share one curve, so they agree apart from
// rounding.
void plan_smart_sata(Planner& p, const std::string& disk, bool extras) {
  const std::string f = "smart-" + disk;
  struct Attribute {
    const char* name;
    double current, worst, threshold, pretty;
  };
  static const Attribute attributes[] = {
      {"available-reserved-space", 100, 100, 10, 100},
      {"power-on-hours", 97, 97, 0, 9.4e10},
      {"reallocated-sector-count", 100, 100, 10, 0},
      {"temperature-celsius-2", 0, 0, 0, 0},  // follows the disk's temperature below
      {"total-lbas-read", 100, 100, 0, 2.1e10},
      {"total-lbas-written", 100, 100, 0, 3.4e10},
      {"power-cycle-count", 99, 99, 0, 1480},    // real disks have more attributes than
      {"udma-crc-error-count", 100, 100, 0, 0},  // the report draws
  };
  Fn temperature = p.level_of(f + "temp", 38, 5, 20);
  for (const Attribute& a : attributes) {
    const std::string name = a.name;
    // The index within the table decides what is written without extras, so row order matters: a
    // row the report needs must stand among the first six, or this number must grow with it. The
    // loop has to take the rows by reference for the pointer difference to work.
    const bool drawn = &a - attributes < 6;
    if (!drawn && !extras) continue;
    std::vector<DataSource> ds;
    if (name == "temperature-celsius-2") {
      // At 38 degrees, current is 100 - 38 = 62 and pretty is 273150 + 38000 = 311150, thousandths
      // of a kelvin. Both round first, so they describe the same whole degree.
      ds = {gauge(
                "current", [temperature](time_t t) { return 100.0 - std::round(temperature(t)); },
                "0", "255"),
            gauge("worst", constant(45), "0", "255"), gauge("threshold", constant(0), "0", "255"),
            gauge("pretty", [temperature](time_t t) {
              return 273150.0 + 1000.0 * std::round(temperature(t));
            })};
    } else {
      Fn current = constant(a.current);
      // Raw values above a million are running totals and get a slope in proportion to their size:
      // 2.1e10 / 3.0e8 = 70 per second. Smaller ones stay fixed.
      Fn pretty = a.pretty > 1e6 ? growing(a.pretty, a.pretty / 3.0e8) : constant(a.pretty);
      // The failing disk sits exactly at the threshold, 10 instead of 100, for the whole history
      // rather than in a window.
      if (name == "available-reserved-space" && disk == p.planted.failing_disk)
        current = constant(a.threshold);
      // In the last 12 hours the raw count goes from 8 to 24 and the normalised value from 99 to
      // 97. That value stays far above its threshold of 10, so the change shows in the raw count
      // long before the threshold does.
      if (name == "reallocated-sector-count" && disk == p.planted.reallocating_disk) {
        pretty = planted_in(constant(8), p.end, 12, 0, constant(24));
        current = planted_in(constant(99), p.end, 12, 0, constant(97));
      }
      ds = {gauge("current", current, "0", "255"), gauge("worst", constant(a.worst), "0", "255"),
            gauge("threshold", constant(a.threshold), "0", "255"), gauge("pretty", pretty)};
    }
    p.add(f, "smart_attribute-" + name + ".rrd", std::move(ds));
  }
  p.add_value(f, "smart_badsectors.rrd", gauge("value", constant(0)));
  // 259200 seconds are three days, so this slope is one power cycle in three days.
  p.add_value(f, "smart_powercycles.rrd", gauge("value", growing(1480, 1.0 / 259200.0)));
  p.add_value(f, "smart_poweron.rrd", gauge("value", growing(3.1e7, 1.0)));
  p.add_value(f, "smart_temperature.rrd", gauge("value", temperature, "-300", "300"));
}

void plan_smart_nvme(Planner& p, const std::string& disk, bool extras) {
  const std::string f = "smart-" + disk;
  p.add_value(f, "nvme_badsectors.rrd", gauge("value", constant(0)));
  p.add_value(f, "nvme_power_cycles.rrd", gauge("value", growing(620, 1.0 / 259200.0)));
  // Counted in hours, hence a slope of 1/3600; the SATA poweron file counts seconds and has a
  // slope of 1.
  p.add_value(f, "nvme_power_on_hours.rrd", gauge("value", growing(9800, 1.0 / 3600.0)));
  p.add_value(f, "nvme_temperature.rrd", gauge("value", p.level_of(f + "temp", 44, 6, 20)));
  if (extras) {
    // As collectd 5.12's smart plugin names them (its type names).
    p.add_value(f, "nvme_percent_used.rrd", gauge("value", constant(3)));
    p.add_value(f, "nvme_avail_spare.rrd", gauge("value", constant(100)));
    p.add_value(f, "nvme_avail_spare_thresh.rrd", gauge("value", constant(10)));
    p.add_value(f, "nvme_critical_warning.rrd", gauge("value", constant(0)));
    p.add_value(f, "nvme_media_errors.rrd", gauge("value", constant(0)));
    p.add_value(f, "nvme_unsafe_shutdowns.rrd", gauge("value", growing(41, 1.0 / 2.6e6)));
  }
}

// Splits 16 GiB among the memory states, with free as the remainder. At the base values the others
// take about 12.3 GiB and leave about 3.7 GiB free.
void plan_memory(Planner& p, bool extras) {
  const double total = 16 * GiB;
  Fn used = p.level_of("mem-used", 6.5 * GiB, 2 * GiB, GiB);
  Fn buffered = p.level_of("mem-buffered", 300 * MiB, 100 * MiB, 50 * MiB);
  Fn cached = p.level_of("mem-cached", 5 * GiB, 1.5 * GiB, 512 * MiB);
  Fn slab_recl = p.level_of("mem-slab_recl", 400 * MiB, 60 * MiB, 100 * MiB);
  Fn slab_unrecl = p.level_of("mem-slab_unrecl", 150 * MiB, 20 * MiB, 50 * MiB);
  // Copies the curves as they are at this point. Planting a peak into used further down does not
  // reach these copies, which is why free gets a peak of its own. The lower bound of 100 MiB keeps
  // free from going negative when the others run high together.
  Fn free = [=](time_t t) {
    return std::max(100 * MiB,
                    total - used(t) - buffered(t) - cached(t) - slab_recl(t) - slab_unrecl(t));
  };
  if (p.planted.memory_peak > 0) {
    // For 30 min, used takes its share of the total and the other files share the rest.
    const double share = p.planted.memory_peak;
    const time_t end = p.end;
    // Fixes one shared window, so that all the files change over at the same moments and their sum
    // holds throughout.
    auto peak = [end, total](Fn normal, double part) {
      return planted_in(std::move(normal), end, 4.5, 4, constant(part * total));
    };
    const double rest = 1 - share;
    used = peak(used, share);
    buffered = peak(buffered, rest * 0.1);
    cached = peak(cached, rest * 0.3);
    slab_recl = peak(slab_recl, rest * 0.1);
    slab_unrecl = peak(slab_unrecl, rest * 0.1);
    // Without extras the two slab files are not written, so free also takes their 0.2 and the
    // written files still add up to the total. With a share of 0.95 and extras, free gets 0.05 *
    // 0.4 = 2 % of the memory.
    free = peak(free, rest * (extras ? 0.4 : 0.6));
  }
  const std::string max = "281474976710656";
  p.add_value("memory", "memory-used.rrd", gauge("value", used, "0", max));
  p.add_value("memory", "memory-buffered.rrd", gauge("value", buffered, "0", max));
  p.add_value("memory", "memory-cached.rrd", gauge("value", cached, "0", max));
  p.add_value("memory", "memory-free.rrd", gauge("value", free, "0", max));
  if (extras) {
    p.add_value("memory", "memory-slab_recl.rrd", gauge("value", slab_recl, "0", max));
    p.add_value("memory", "memory-slab_unrecl.rrd", gauge("value", slab_unrecl, "0", max));
  }
}

void plan_swap(Planner& p) {
  Fn used = p.level_of("swap-used", 120 * MiB, 80 * MiB);
  p.add_value("swap", "swap-used.rrd", gauge("value", used, "0", "1000000000000000"));
  // Derived from used, so the two add up to 2 GiB: 120 MiB used leaves 1928 MiB.
  p.add_value(
      "swap", "swap-free.rrd",
      gauge(
          "value", [used](time_t t) { return 2 * GiB - used(t); }, "0", "1000000000000000"));
  p.add_value("swap", "swap-cached.rrd",
              gauge("value", p.level_of("swap-cached", 8 * MiB, 6 * MiB), "0", "1000000000000000"));
}

void plan_interface(Planner& p, const std::string& name) {
  const std::string f = "interface-" + name;
  // The two directions have separate key texts, bases and spreads, because received and sent
  // traffic differ in size.
  auto rxtx = [&](const char* type, double rx, double tx, double rx_spread, double tx_spread) {
    p.add(f, std::string(type) + ".rrd",
          {derive("rx", p.level_of(f + type + "rx", rx, rx_spread)),
           derive("tx", p.level_of(f + type + "tx", tx, tx_spread))});
  };
  rxtx("if_octets", 1.2e6, 4e5, 1e6, 3.5e5);
  rxtx("if_packets", 1200, 700, 1000, 600);
  // The key texts, bases and spreads in this branch repeat those of the if_packets call above,
  // which yields the same packet curves again. They must be changed together, or the errors are no
  // longer error_share of the packets written. At a share of 0.02, 1200 packets per second give 24
  // errors.
  if (name == p.planted.erring_interface) {
    // Errors at error_share of the packets, each direction.
    Fn rx = p.level_of(f + "if_packets" + "rx", 1200, 1000);
    Fn tx = p.level_of(f + "if_packets" + "tx", 700, 600);
    const double share = p.planted.error_share;
    p.add(f, "if_errors.rrd",
          {derive("rx", [rx, share](time_t t) { return share * std::max(0.0, rx(t)); }),
           derive("tx", [tx, share](time_t t) { return share * std::max(0.0, tx(t)); })});
  } else {
    rxtx("if_errors", -0.02, -0.03, 0.05, 0.05);  // mostly none, now and then a few
  }
  rxtx("if_dropped", 0.05, -0.05, 0.1, 0.08);
}

// Fewer blocks are free the larger they are. The scale sets the size of a zone: 1.0 starts at
// 12000 free blocks of 4KB, 0.01 at 120.
void plan_buddyinfo(Planner& p, const std::string& zone, double scale) {
  static const char* sizes[] = {"4KB",   "8KB",   "16KB",   "32KB",   "64KB",  "128KB",
                                "256KB", "512KB", "1024KB", "2048KB", "4096KB"};
  const std::string f = "buddyinfo-" + zone;
  double base = 12000 * scale;
  for (const char* size : sizes) {
    p.add_value(f, std::string("freepages-") + size + ".rrd",
                gauge("value", rounded(p.level_of(f + size, base, base * 0.6))));
    // Ten divisions take 12000 down to about 34 blocks of 4096KB. At a scale of 0.01 the last base
    // is about 0.3, which often rounds to none.
    base /= 1.8;
  }
}

void plan_conntrack(Planner& p) {
  const double max = 262144;
  Fn count = rounded(p.level_of("conntrack", 900, 700, 5));
  if (p.planted.conntrack_peak > 0) {
    // Rounded because connections are whole: a peak of 0.9 gives 235930 of 262144.
    count = planted_in(count, p.end, 2.5, 2, constant(std::round(p.planted.conntrack_peak * max)));
  }
  p.add_value("conntrack", "conntrack.rrd", gauge("value", count, "0", "4294967295"));
  p.add_value("conntrack", "conntrack-max.rrd", gauge("value", constant(max), "0", "4294967295"));
  // Takes count after the peak was planted, so the percentage rises with it; moving this above the
  // planting would leave the two files in disagreement.
  p.add_value(
      "conntrack", "percent-used.rrd",
      gauge(
          "value", [count, max](time_t t) { return 100.0 * count(t) / max; }, "0", "100.1"));
}

// Used and free share the room left after the reserved part, so used, free and reserved add up to
// the total as long as used fits into that room. The file system's name decides which planted
// condition applies.
void plan_df(Planner& p, const std::string& fs, double total, double used_base, double reserved,
             bool extras) {
  const std::string f = "df-" + fs;
  Fn used = p.level_of(f, used_base, used_base * 0.05, used_base * 0.5);
  const double room = total - reserved;
  if (fs == "root" && p.planted.full_file_system > 0) {
    // The share is of the room without the reserved part: for root, 0.95 of 47.5 GiB is about 45.1
    // GiB.
    used = planted_in(used, p.end, 3.5, 3, constant(p.planted.full_file_system * room));
  }
  if (fs == "boot" && p.planted.filling_days > 0) {
    // 60 % used at the end, growing so that the rest fills in filling_days.
    const double rate = 0.4 * room / (p.planted.filling_days * 86400.0);
    const time_t end = p.end;
    // For boot the room is 974 MiB, so used ends at 584.4 MiB. With filling_days at 10 it gains
    // 38.96 MiB a day, which puts it at zero 15 days before the end; earlier times stay at zero.
    used = [=](time_t t) {
      return std::max(0.0, 0.6 * room - rate * static_cast<double>(end - t));
    };
  }
  // Must follow the planting above, since the lambda copies used as it stands here.
  p.add_value(f, "df_complex-free.rrd",
              gauge("value", [=](time_t t) { return std::max(0.0, total - reserved - used(t)); }));
  if (extras) p.add_value(f, "df_complex-reserved.rrd", gauge("value", constant(reserved)));
  p.add_value(f, "df_complex-used.rrd", gauge("value", used));
}

void plan_hugepages(Planner& p, const std::string& folder) {
  const std::string f = "hugepages-" + folder;
  // The page size is read from the folder name, and the pool shrinks for the large pages: 4 pages
  // instead of 1024.
  const bool gigantic = folder.find("1048576") != std::string::npos;
  const double total = gigantic ? 4 : 1024;
  Fn used = rounded(p.level_of(f, total * 0.4, total * 0.3));
  // Both files cap used at the total, so free and used add up to the pool even where the curve
  // overshoots it.
  p.add_value(
      f, "vmpage_number-free.rrd",
      gauge(
          "value", [=](time_t t) { return std::max(0.0, total - std::min(total, used(t))); }, "0",
          "4294967295"));
  p.add_value(f, "vmpage_number-used.rrd",
              gauge(
                  "value", [=](time_t t) { return std::min(total, used(t)); }, "0", "4294967295"));
}

void plan_ipc(Planner& p) {
  Fn shm_total = p.level_of("shm-total", 6.4e7, 3e7, 1e6);
  p.add_value("ipc-shm", "segments.rrd", gauge("value", rounded(p.level_of("shm-seg", 18, 8, 1))));
  p.add_value("ipc-shm", "bytes-total.rrd", gauge("value", shm_total));
  // A fixed share of the total's own curve, so resident bytes never exceed the total.
  p.add_value("ipc-shm", "bytes-rss.rrd",
              gauge("value", [shm_total](time_t t) { return 0.7 * shm_total(t); }));
  // The negative base keeps the curve at or near nothing, with swapped bytes showing when it rises
  // above zero.
  p.add_value("ipc-shm", "bytes-swapped.rrd", gauge("value", p.level_of("shm-swapped", -1e5, 3e5)));
  Fn arrays = rounded(p.level_of("sem-arrays", 12, 4, 1));
  p.add_value("ipc-sem", "count-arrays.rrd", gauge("value", arrays));
  // Derived from the array count to keep the two consistent: 12 arrays give 204 semaphores.
  p.add_value("ipc-sem", "count-total.rrd",
              gauge("value", [arrays](time_t t) { return 17 * arrays(t); }));
  p.add_value("ipc-msg", "count-queues.rrd",
              gauge("value", rounded(p.level_of("msg-queues", 2, 2))));
  p.add_value("ipc-msg", "count-headers.rrd",
              gauge("value", rounded(p.level_of("msg-headers", 5, 5))));
  p.add_value("ipc-msg", "count-space.rrd",
              gauge("value", rounded(p.level_of("msg-space", 4000, 4000))));
}

void plan_fhcount(Planner& p, bool extras) {
  p.add_value("fhcount", "file_handles-used.rrd",
              gauge("value", rounded(p.level_of("fh-used", 4800, 1800, 500))));
  p.add_value("fhcount", "file_handles-unused.rrd", gauge("value", constant(0)));
  // The literal is 2^63 - 1, which a double cannot hold, so the stored value is 2^63.
  if (extras)
    p.add_value("fhcount", "file_handles-max.rrd", gauge("value", constant(9223372036854775807.0)));
}

void plan_process(Planner& p, const std::string& name, bool extras) {
  const std::string f = "processes-" + name;
  // A pick below 1 gives 1 to 8 instances here and 1 to 16 threads each below; 0.4 gives 1 +
  // floor(3.2) = 4. The sizes hang on the name and the seed, so a process keeps them when others
  // are added.
  const double instances = 1 + std::floor(p.pick(f + "n") * 8);
  const double threads_each = 1 + std::floor(p.pick(f + "t") * 16);
  const double cpu = 5e3 + p.pick(f + "c") * 3e5;  // microseconds of CPU time per second
  const double rss = 4 * MiB + p.pick(f + "m") * 800 * MiB;
  Fn count = rounded(p.level_of(f + "count", instances, instances * 0.3, 1));
  if (name == p.planted.process_never) count = constant(0);
  // Down for one hour. The threads source copies count after this line, so it drops to 0 as well,
  // while CPU time and memory keep their normal curves.
  if (name == p.planted.process_down) count = planted_in(count, p.end, 7, 6, constant(0));
  p.add(f, "ps_count.rrd",
        {gauge("processes", count, "0", "1000000"),
         gauge(
             "threads", [=](time_t t) { return count(t) * threads_each; }, "0", "1000000")});
  p.add(f, "ps_cputime.rrd",
        {derive("user", p.level_of(f + "user", cpu, cpu * 0.8)),
         derive("syst", p.level_of(f + "syst", cpu / 3, cpu / 4))});
  p.add(f, "ps_pagefaults.rrd",
        {derive("minflt", p.level_of(f + "minflt", 150, 140)),
         derive("majflt", p.level_of(f + "majflt", 0.1, 0.3))});
  // The virtual and data sizes below are multiples of this one curve, so the three rise and fall
  // together.
  Fn resident = p.level_of(f + "rss", rss, rss * 0.15, rss * 0.3);
  p.add_value(f, "ps_rss.rrd", gauge("value", resident, "0", "9223372036854775807"));
  if (extras) {
    p.add_value(f, "ps_vm.rrd",
                gauge(
                    "value", [resident](time_t t) { return 3.5 * resident(t); }, "0",
                    "9223372036854775807"));
    p.add_value(f, "ps_data.rrd",
                gauge(
                    "value", [resident](time_t t) { return 0.8 * resident(t); }, "0",
                    "9223372036854775807"));
  }
}

// collectd's own summary of all processes, in a folder named just "processes".
void plan_process_states(Planner& p) {
  struct State {
    const char* name;
    double base, spread;
  };
  static const State states[] = {{"running", 2, 2}, {"sleeping", 240, 30}, {"zombies", 0, 0},
                                 {"stopped", 0, 0}, {"paging", 0, 0},      {"blocked", 0.3, 1}};
  for (const State& s : states) {
    p.add_value("processes", std::string("ps_state-") + s.name + ".rrd",
                gauge("value", rounded(p.level_of(s.name, s.base, s.spread)), "0", "65535"));
  }
  p.add_value("processes", "fork_rate.rrd", derive("value", p.level_of("fork", 8, 6, 0.5)));
}

// The seconds since boot: booted 30 days before the history, then at each restart.
void plan_uptime(Planner& p, double days) {
  std::vector<time_t> boots = {p.end - static_cast<time_t>((days + 30) * 86400)};
  for (const double hours : p.planted.restart_hours) {
    boots.push_back(p.end - static_cast<time_t>(hours * 3600));
  }
  // The restart hours may come in any order, but upper_bound needs the boots ascending.
  std::sort(boots.begin(), boots.end());
  // upper_bound finds the first boot after t, so the one before it is the latest at or before t,
  // and the moment of a boot itself gives 0. With 2 days of history and one restart 5 hours before
  // the end, uptime nears 2746800 seconds, drops to 0 and ends at 18000. A time before the first
  // boot gives 0.
  p.add_value("uptime", "uptime.rrd", gauge("value", [boots](time_t t) {
                const auto after = std::upper_bound(boots.begin(), boots.end(), t);
                return after == boots.begin() ? 0.0 : static_cast<double>(t - *(after - 1));
              }));
}

void check_name(const std::string& what, const std::string& name) {
  // The names become part of a folder name: a slash would open another folder level, and a zero
  // byte would cut the path short in C calls. Blanks are allowed.
  if (name.find('/') != std::string::npos || name.find('\0') != std::string::npos) {
    throw std::invalid_argument(what + " name '" + name + "' may not hold '/'");
  }
}

void check_options(const TestHostOptions& o) {
  // Written as a negated range so that NaN, for which both comparisons are false, is refused too.
  if (!(o.days > 0 && o.days <= 3660)) {
    throw std::invalid_argument("days must be above 0 and at most 3660, not " +
                                std::to_string(o.days));
  }
  if (o.cpus < 0 || o.cpus > 4096) {
    throw std::invalid_argument("cpus must be from 0 to 4096, not " + std::to_string(o.cpus));
  }
  for (const auto& n : o.disks) check_name("disk", n);
  for (const auto& n : o.nvme_disks) check_name("NVMe disk", n);
  for (const auto& n : o.interfaces) check_name("interface", n);
  for (const auto& n : o.processes) check_name("process", n);
  for (const auto& n : o.hugepage_folders) check_name("huge-page folder", n);
}

}  // namespace

// A pattern can match the folder alone, which omits everything in it, or the whole path.
// FNM_PATHNAME stops '*' at a slash. So "cpu-1" drops cpu-1/cpu-wait.rrd but leaves cpu-10 in
// place.
bool is_omitted(const std::string& relative_path, const std::vector<std::string>& patterns) {
  const std::string folder = relative_path.substr(0, relative_path.find('/'));
  // Taken by copy because trailing slashes are stripped, which lets "conntrack/" work like
  // "conntrack".
  for (std::string pattern : patterns) {
    while (pattern.size() > 1 && pattern.back() == '/') pattern.pop_back();
    if (pattern.empty()) continue;
    if (::fnmatch(pattern.c_str(), folder.c_str(), FNM_PATHNAME) == 0 ||
        ::fnmatch(pattern.c_str(), relative_path.c_str(), FNM_PATHNAME) == 0) {
      return true;
    }
  }
  return false;
}

// The order of the calls is the order of the files in the result. A subject's curves depend on its
// key texts and the seed, not on the calls before it.
std::vector<PlannedFile> plan_test_host(const TestHostOptions& options) {
  check_options(options);
  const bool extras = options.extras;
  time_t end = options.end_time != 0 ? options.end_time : std::time(nullptr);
  // Rounds down to the 10 s step, so 1700000007 becomes 1700000000. The Planner must get the
  // rounded time, since its windows count from it.
  end -= end % 10;
  Planner p(options.seed, end, options.planted);
  plan_cpus(p, options.cpus, extras);
  plan_sensors(p, options.cpus, extras);
  plan_load(p);
  for (const auto& d : options.disks) plan_disk(p, d, extras);
  // NVMe disks get their disk- folders only with extras, but their SMART folders below in either
  // case.
  if (extras) {
    for (const auto& d : options.nvme_disks) plan_disk(p, d, extras);
  }
  for (const auto& d : options.disks) plan_smart_sata(p, d, extras);
  for (const auto& d : options.nvme_disks) plan_smart_nvme(p, d, extras);
  plan_memory(p, extras);
  if (extras) plan_swap(p);
  for (const auto& i : options.interfaces) plan_interface(p, i);
  plan_buddyinfo(p, "Node0_Normal", 1.0);
  if (extras) {
    plan_buddyinfo(p, "Node0_DMA32", 0.3);
    plan_buddyinfo(p, "Node0_DMA", 0.01);
  }
  plan_conntrack(p);
  plan_df(p, "root", 50 * GiB, 22 * GiB, 2.5 * GiB, extras);
  plan_df(p, "boot", 1 * GiB, 280 * MiB, 50 * MiB, extras);
  if (extras) plan_df(p, "dev-shm", 8 * GiB, 50 * MiB, 0, extras);
  for (const auto& h : options.hugepage_folders) plan_hugepages(p, h);
  plan_ipc(p);
  plan_fhcount(p, extras);
  for (const auto& name : options.processes) plan_process(p, name, extras);
  if (extras) plan_process_states(p);
  if (options.uptime) plan_uptime(p, options.days);

  if (options.planted.gap_hours > 0) {
    // Nothing recorded: every data source unknown over the gap.
    const double to = 8, from = 8 + options.planted.gap_hours;
    for (PlannedFile& f : p.files) {
      // Runs after all planning, so the gap wins over a planted condition at the same time. It
      // ends 8 hours before the end: gap_hours of 2 covers 10 to 8 hours before. The old function
      // is copied into the wrapper before being replaced.
      for (DataSource& s : f.sources) s.value = planted_in(s.value, end, from, to, constant(NAN));
    }
  }
  std::vector<PlannedFile> kept;
  for (PlannedFile& f : p.files) {
    // Omission comes last and leaves the values of the remaining files as they were. The path is
    // tested before the file is moved from.
    if (!is_omitted(f.relative_path(), options.omit)) kept.push_back(std::move(f));
  }
  return kept;
}

}  // namespace kelmotra::testhost
