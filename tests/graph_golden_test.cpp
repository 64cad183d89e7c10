// The argument lists every graph section hands to librrd over a fixed test host,
// held against the files in tests/golden/graph_args: one file per image, named
// "{image file name}.args" (so the order in which folders are listed does not
// matter), holding one argument per line.
//
// On its line an argument is written with each backslash as "\\", each line feed
// as "\n" and each carriage return as "\r"; every other byte stands as it is.
// The two characters backslash-n that many arguments end with ("COMMENT:\n")
// are thus written "COMMENT:\\n", as in the generators' C++ literals. The data
// root is written @DATA@ and the image folder @IMAGES@.
//
// With KELMOTRA_WRITE_GOLDEN=1 in the environment the test writes the files from
// what today's code draws (after removing the old ones) instead of comparing:
//   KELMOTRA_WRITE_GOLDEN=1 ctest --test-dir build -R GraphGolden --output-on-failure
// Review the change with git diff before committing it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "graphs/generate_cpus_graphs.h"
#include "graphs/generate_disk_graphs.h"
#include "graphs/generate_interface_graphs.h"
#include "graphs/graph_context.h"
#include "graphs/graph_sections.h"
#include "recording_renderer.h"
#include "settings/config.h"
#include "temp_folder.h"
#include "tests/testhost/test_host.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;
using testing_support::TempFolder;

const std::string kGoldenDir = KELMOTRA_SOURCE_DIR "/tests/golden/graph_args";
constexpr const char* kHostFolder = "web01";
// A '/' is in no directory entry's name: with this disk name rule the disk
// section finds nothing in this machine's /dev.
constexpr const char* kNoDevice = "/";

// The fixed host: collectd's layout, a short history so that it is written quickly.
// One huge-page folder: the huge-page graph combines the folders in the order
// the host folder lists them, which differs between file systems, so with two
// its arguments would depend on the machine.
testhost::TestHostOptions fixed_host(const std::string& root) {
  testhost::TestHostOptions o;
  o.root = root;
  o.host = kHostFolder;
  o.days = 0.05;
  o.end_time = 1767225605;  // 2026-01-01T00:00:05Z
  o.seed = 7;
  o.hugepage_folders = {"mm-2048Kb"};
  return o;
}

std::string escaped(const std::string& argument) {
  std::string out;
  for (char c : argument) {
    if (c == '\\') {
      out += "\\\\";
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else {
      out += c;
    }
  }
  return out;
}

// The argument of an escaped line; std::nullopt for an escape that escaped() never writes.
std::optional<std::string> unescaped(const std::string& line) {
  std::string out;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    if (++i == line.size()) return std::nullopt;
    switch (line[i]) {
      case '\\':
        out += '\\';
        break;
      case 'n':
        out += '\n';
        break;
      case 'r':
        out += '\r';
        break;
      default:
        return std::nullopt;
    }
  }
  return out;
}

std::string golden_path(const std::string& image) { return kGoldenDir + "/" + image + ".args"; }

void write_golden(const std::string& image, const std::vector<std::string>& args) {
  std::ofstream out(golden_path(image), std::ios::binary);
  for (const std::string& a : args) out << escaped(a) << '\n';
  if (!out) ADD_FAILURE() << "cannot write " << golden_path(image);
}

std::vector<std::string> read_golden(const std::string& image) {
  std::ifstream in(golden_path(image), std::ios::binary);
  std::vector<std::string> args;
  std::string line;
  for (int number = 1; std::getline(in, line); ++number) {
    std::optional<std::string> arg = unescaped(line);
    if (!arg) ADD_FAILURE() << image << ".args line " << number << " holds a stray backslash";
    args.push_back(arg.value_or(line));
  }
  return args;
}

// The image names that have a golden file.
std::vector<std::string> golden_images() {
  std::vector<std::string> images;
  for (const auto& entry : fs::directory_iterator(kGoldenDir)) {
    const std::string name = entry.path().filename().string();
    if (entry.path().extension() == ".args") images.push_back(name.substr(0, name.size() - 5));
  }
  std::sort(images.begin(), images.end());
  return images;
}

// Empty when `drawn` equals `expected`, otherwise where they first part, the
// expected list named `source` ("golden").
std::string first_difference(const std::vector<std::string>& expected,
                             const std::vector<std::string>& drawn,
                             const std::string& source = "golden") {
  const size_t common = std::min(expected.size(), drawn.size());
  for (size_t i = 0; i < common; ++i) {
    if (expected[i] != drawn[i]) {
      return "argument " + std::to_string(i) + " differs\n  " + source + ": " +
             escaped(expected[i]) + "\n  drawn: " + escaped(drawn[i]);
    }
  }
  if (expected.size() == drawn.size()) return "";
  const bool more = drawn.size() > expected.size();
  return "argument " + std::to_string(common) +
         (more ? " is drawn but not " + source + ": " : " is " + source + " but not drawn: ") +
         escaped(more ? drawn[common] : expected[common]) + " (" + source + " " +
         std::to_string(expected.size()) + " arguments, drawn " + std::to_string(drawn.size()) +
         ")";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// What a piece of code wrote: the log lines on standard error with their time
// cut off ("{logger} - {LEVEL} - {message}"), then the lines on standard output.
std::vector<std::string> output_of(const std::function<void()>& code) {
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  try {
    code();
  } catch (...) {
    testing::internal::GetCapturedStderr();
    testing::internal::GetCapturedStdout();
    throw;
  }
  std::vector<std::string> lines;
  for (const std::string& line : lines_of(testing::internal::GetCapturedStderr())) {
    const size_t after_time = line.find(" - ");
    lines.push_back(after_time == std::string::npos ? line : line.substr(after_time + 3));
  }
  for (const std::string& line : lines_of(testing::internal::GetCapturedStdout()))
    lines.push_back(line);
  return lines;
}

// The fixed host written into a temporary data root; the image folder beside it.
class GraphGoldenTest : public ::testing::Test {
 protected:
  // Writes the fixed host into a new data root that context() points at.
  testhost::TestHostResult use_host() {
    data_root_ = temp_ / "data";
    return testhost::write_test_host(fixed_host(data_root_));
  }

  // The generators' context over the fixed host, drawing through `renderer`;
  // the disk rule matches nothing in the machine's /dev.
  GraphContext context(GraphRenderer& renderer) const {
    return {.data_folder = data_root_ + "/" + kHostFolder,
            .image_folder = images(),
            .renderer = renderer,
            .disk_names = std::make_shared<const ExtendedRegex>(kNoDevice)};
  }

  // The folders of `host`, in writing order.
  static std::vector<std::string> folders_of(const testhost::TestHostResult& host) {
    std::vector<std::string> folders;
    for (const std::string& file : host.files) {
      const std::string folder = file.substr(0, file.find('/'));
      if (std::find(folders.begin(), folders.end(), folder) == folders.end())
        folders.push_back(folder);
    }
    return folders;
  }

  // Moves the files of `host` that `pattern` matches (a path or glob, read as
  // TestHostOptions::omit reads it) out of the host folder until it is dropped.
  class LeftOut {
   public:
    LeftOut(const testhost::TestHostResult& host, const std::string& pattern,
            const std::string& stash)
        : host_dir_(host.host_dir), stash_(stash) {
      for (const std::string& file : host.files) {
        if (!testhost::is_omitted(file, {pattern})) continue;
        fs::create_directories(fs::path(stash_ + "/" + file).parent_path());
        fs::rename(host_dir_ + "/" + file, stash_ + "/" + file);
        files_.push_back(file);
      }
    }
    ~LeftOut() {
      std::error_code ec;
      for (const std::string& file : files_) {
        fs::rename(stash_ + "/" + file, host_dir_ + "/" + file, ec);
        if (ec) ADD_FAILURE() << "cannot put back " << file << ": " << ec.message();
      }
    }
    LeftOut(const LeftOut&) = delete;
    LeftOut& operator=(const LeftOut&) = delete;
    const std::vector<std::string>& files() const { return files_; }

   private:
    std::string host_dir_, stash_;
    std::vector<std::string> files_;
  };

  std::string images() const { return temp_ / "work/images"; }

  // `text` with the image folder written @IMAGES@ and the data root @DATA@.
  std::string with_placeholders(std::string text) const {
    for (const auto& [path, placeholder] :
         {std::pair{images(), "@IMAGES@"}, std::pair{data_root_, "@DATA@"}}) {
      for (size_t at = text.find(path); at != std::string::npos; at = text.find(path, at)) {
        text.replace(at, path.size(), placeholder);
      }
    }
    return text;
  }

  static const SectionRow& section(const std::string& heading) {
    for (const SectionRow& s : graph_sections()) {
      if (heading == s.section.heading) return s;
    }
    throw std::invalid_argument("no report section " + heading);
  }

  // The images a section's run drew, as the generators list them.
  static std::vector<GraphEntry> entries_of(const std::vector<DrawnImage>& drawn) {
    std::vector<GraphEntry> entries;
    entries.reserve(drawn.size());
    for (const DrawnImage& image : drawn) entries.push_back(image.path);
    return entries;
  }

  // Three sections take their items from this machine, not from the data root:
  // one graph per processor online (sysconf), per disk in /dev and per network
  // interface (getifaddrs). A walk over the report draws whatever part of the
  // fixed host's items this machine names (the disk rule finds none), so these
  // sections are also drawn item by item over the host's own folders; the drawn
  // graphs are then the same on any machine. Returns the entries of `heading`
  // drawn so, or std::nullopt for a section whose items come from the data root.
  std::optional<std::vector<GraphEntry>> draw_host_items(const std::string& heading,
                                                         const std::vector<std::string>& folders,
                                                         GraphRenderer& renderer) const {
    auto items = [&](const std::string& prefix) {
      std::vector<std::string> names;
      for (const std::string& f : folders) {
        if (f.rfind(prefix, 0) == 0) names.push_back(f.substr(prefix.size()));
      }
      return names;
    };
    std::vector<GraphEntry> entries;
    if (heading == "CPU利用率") {
      CpusGraphGenerator cpus(context(renderer));
      for (const std::string& n : items("cpu-"))
        entries.push_back(cpus.generate_combined_cpu_graph("cpu-" + n));
    } else if (heading == "系统磁盘监控") {
      DiskGraphGenerator disks(context(renderer));
      for (const std::string& n : items("disk-")) {
        for (GraphEntry& e : disks.generate_graphs(n)) entries.push_back(std::move(e));
      }
    } else if (heading == "系统网口监控") {
      InterfaceStateGraphGenerator interfaces(context(renderer));
      for (const std::string& n : items("interface-")) interfaces.generate_graph(n);
      entries = interfaces.all_generated_files;
    } else {
      return std::nullopt;
    }
    return entries;
  }

  struct SectionRun {
    std::vector<GraphEntry> entries;
    std::vector<std::string> images;  // file names of the drawn images, in drawing order
    std::vector<std::string> lines;   // what it wrote (see output_of), with placeholders
  };
  // Draws the section `heading` over the host with `folders` as the table of
  // missing files does: the sections drawn by draw_host_items item by item, the
  // others as the report draws them.
  SectionRun draw_section(const std::string& heading,
                          const std::vector<std::string>& folders) const {
    RecordingRenderer recorder;
    SectionRun run;
    for (const std::string& line : output_of([&] {
           std::optional<std::vector<GraphEntry>> items =
               draw_host_items(heading, folders, recorder);
           run.entries = items ? *items : entries_of(section(heading).run(context(recorder)));
         })) {
      run.lines.push_back(with_placeholders(line));
    }
    for (const auto& call : recorder.calls)
      run.images.push_back(fs::path(call.front()).filename().string());
    return run;
  }

  TempFolder temp_{"golden"};
  std::string data_root_;
};

TEST_F(GraphGoldenTest, EveryGraphHandsLibrrdItsGoldenArguments) {
  const std::vector<std::string> folders = folders_of(use_host());
  RecordingRenderer recorder;
  // Image file name -> argument list with placeholders.
  std::map<std::string, std::vector<std::string>> drawn;
  auto take = [&](const std::string& heading, size_t first_call,
                  const std::vector<GraphEntry>& entries, bool walk) {
    std::vector<GraphEntry> recorded;
    for (size_t i = first_call; i < recorder.calls.size(); ++i) {
      std::vector<std::string> args;
      for (const std::string& a : recorder.calls[i]) args.push_back(with_placeholders(a));
      recorded.push_back(recorder.calls[i].front());
      const std::string image = fs::path(recorder.calls[i].front()).filename().string();
      const auto [at, added] = drawn.emplace(image, args);
      if (walk) {
        EXPECT_TRUE(added) << heading << ": image " << image << " is drawn twice";
      } else {
        const std::string difference = first_difference(at->second, args, "in the report");
        if (!difference.empty()) {
          ADD_FAILURE() << heading << ": image " << image
                        << " drawn item by item differs from the report's: " << difference;
        }
      }
    }
    std::vector<GraphEntry> listed = entries;
    std::erase(listed, std::nullopt);
    EXPECT_EQ(listed, recorded) << heading << ": the listed images are not the drawn ones";
  };
  output_of([&] {
    for (const SectionRow& s : graph_sections()) {
      const size_t first = recorder.calls.size();
      take(s.section.heading, first, entries_of(s.run(context(recorder))), true);
    }
    for (const SectionRow& s : graph_sections()) {
      const size_t first = recorder.calls.size();
      if (auto entries = draw_host_items(s.section.heading, folders, recorder))
        take(s.section.heading, first, *entries, false);
    }
  });
  ASSERT_FALSE(drawn.empty());

  if (const char* write = std::getenv("KELMOTRA_WRITE_GOLDEN");
      write != nullptr && std::string(write) == "1") {
    fs::create_directories(kGoldenDir);
    for (const std::string& image : golden_images()) fs::remove(golden_path(image));
    for (const auto& [image, args] : drawn) write_golden(image, args);
    GTEST_SKIP() << "wrote " << drawn.size() << " golden files into " << kGoldenDir;
  }

  for (const auto& [image, args] : drawn) {
    if (!fs::exists(golden_path(image))) {
      ADD_FAILURE() << "image " << image << " is drawn but has no golden file";
      continue;
    }
    const std::string difference = first_difference(read_golden(image), args);
    if (!difference.empty()) ADD_FAILURE() << "image " << image << ": " << difference;
  }
  for (const std::string& image : golden_images()) {
    EXPECT_TRUE(drawn.count(image)) << "image " << image << " has a golden file but is not drawn";
  }
}

// One file each generator needs is left out: its section writes the one line
// below about it and draws no graph for that item, its other graphs unhindered.
struct MissingFileCase {
  const char* heading;  // the section
  const char* omitted;  // left out of the fixed host: a path or glob in the host folder
  const char* image;    // the graph of the item that file belongs to
  const char* warning;  // the line about it: "{logger} - {LEVEL} - {message}" on
                        // standard error, or a bare line on standard output
};

// clang-format off
const MissingFileCase kMissingFileCases[] = {
    {"CPU利用率", "cpu-0/cpu-wait.rrd", "cpu-0_utilization.png",
     "generate_cpus_graphs.CpusGraphGenerator - WARNING - One or more RRD files are missing. "
     "{'idle': '@DATA@/web01/cpu-0/cpu-idle.rrd', 'interrupt': '@DATA@/web01/cpu-0/cpu-interrupt.rrd', "
     "'nice': '@DATA@/web01/cpu-0/cpu-nice.rrd', 'softirq': '@DATA@/web01/cpu-0/cpu-softirq.rrd', "
     "'system': '@DATA@/web01/cpu-0/cpu-system.rrd', 'user': '@DATA@/web01/cpu-0/cpu-user.rrd', "
     "'wait': '@DATA@/web01/cpu-0/cpu-wait.rrd'}"},
    {"CPU温度", "sensors-coretemp-isa-0000/temperature-temp1.rrd", "temperature-temp1.png",
     "generate_sensors_graphs.CputempGraphGenerator - WARNING - One or more RRD files are missing. "
     "@DATA@/web01/sensors-coretemp-isa-0000/temperature-temp1.rrd"},
    {"系统平均负载", "load/load.rrd", "load.png",
     "generate_load_graphs.LoadStateGraphGenerator - WARNING - One or more RRD files are missing. "
     "@DATA@/web01/load/load.rrd"},
    {"系统磁盘监控", "disk-sdb/disk_io_time.rrd", "disk-sdb_io_time.png",
     "generate_disk_graphs.DiskGraphGenerator - WARNING - RRD file not found for state 磁盘 I/O 时间 at "
     "@DATA@/web01/disk-sdb/disk_io_time.rrd"},
    // The NVMe disk has no attribute files, so the attribute graph's line is
    // written without any omission; the overall graph's is not.
    {"磁盘Smart监控", "smart-sdb/smart_[bpt]*", "sdb_smart.png",
     "generate_smart_graphs.SmartGraphGenerator - WARNING - Some smart other RRD files are missing."},
    {"系统内存监控", "memory/memory-cached.rrd", "memory.png",
     "generate_memory_graphs.MemoryStateGraphGenerator - WARNING - One or more RRD files are missing. "
     "{'used': '@DATA@/web01/memory/memory-used.rrd', 'buffered': '@DATA@/web01/memory/memory-buffered.rrd', "
     "'cached': '@DATA@/web01/memory/memory-cached.rrd', 'free': '@DATA@/web01/memory/memory-free.rrd'}"},
    {"系统网口监控", "interface-eth1/if_octets.rrd", "eth1_if_octets.png",
     "generate_interface_graphs.InterfaceStateGraphGenerator - WARNING - RRD file not found for state "
     "if_octets at @DATA@/web01/interface-eth1/if_octets.rrd"},
    {"系统内存分配情况的历史数据", "buddyinfo-Node0_Normal/freepages-64KB.rrd", "buddyinfo.png",
     "generate_buddyinfo_graphs.BuddyInfoStateGraphGenerator - WARNING - One or more RRD files are missing. "
     "{'4KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-4KB.rrd', "
     "'8KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-8KB.rrd', "
     "'16KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-16KB.rrd', "
     "'32KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-32KB.rrd', "
     "'64KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-64KB.rrd', "
     "'128KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-128KB.rrd', "
     "'256KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-256KB.rrd', "
     "'512KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-512KB.rrd', "
     "'1024KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-1024KB.rrd', "
     "'2048KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-2048KB.rrd', "
     "'4096KB': '@DATA@/web01/buddyinfo-Node0_Normal/freepages-4096KB.rrd'}"},
    {"系统上的连接跟踪信息", "conntrack/percent-used.rrd", "conntrack.png",
     "generate_conntrack_graphs.ConntrackStateGraphGenerator - WARNING - One or more RRD files are missing. "
     "{'conntrack-max': '@DATA@/web01/conntrack/conntrack-max.rrd', "
     "'conntrack': '@DATA@/web01/conntrack/conntrack.rrd', "
     "'percent-used': '@DATA@/web01/conntrack/percent-used.rrd'}"},
    // Printed on standard output, not logged.
    {"文件系统的使用信息", "df-boot/df_complex-used.rrd", "df-boot_utilization.png",
     "One or more RRD files are missing. {'free': '@DATA@/web01/df-boot/df_complex-free.rrd', "
     "'used': '@DATA@/web01/df-boot/df_complex-used.rrd'}"},
    // An error, not a warning.
    {"大页内存使用信息", "hugepages-mm-2048Kb/vmpage_number-free.rrd", "vmpage_number.png",
     "generate_hugepages_graphs.HugePageGraphGenerator - ERROR - File not found: "
     "@DATA@/web01/hugepages-mm-2048Kb/vmpage_number-free.rrd"},
    {"IPC 使用信息", "ipc-msg/count-space.rrd", "IPC.png",
     "generate_ipc_graphs.IPCGraphGenerator - WARNING - One or more RRD files are missing. "
     "{'shm-bytes-rss': '@DATA@/web01/ipc-shm/bytes-rss.rrd', "
     "'shm-bytes-swapped': '@DATA@/web01/ipc-shm/bytes-swapped.rrd', "
     "'shm-bytes-total': '@DATA@/web01/ipc-shm/bytes-total.rrd', "
     "'shm-segments': '@DATA@/web01/ipc-shm/segments.rrd', "
     "'msg-count-headers': '@DATA@/web01/ipc-msg/count-headers.rrd', "
     "'msg-count-queues': '@DATA@/web01/ipc-msg/count-queues.rrd', "
     "'msg-count-space': '@DATA@/web01/ipc-msg/count-space.rrd', "
     "'sem-count-arrays': '@DATA@/web01/ipc-sem/count-arrays.rrd', "
     "'sem-count-total': '@DATA@/web01/ipc-sem/count-total.rrd'}"},
    {"文件句柄使用信息", "fhcount/file_handles-unused.rrd", "FileHandleCount.png",
     "generate_fhcount_graphs.FhcountGraphGenerator - WARNING - One or more RRD files are missing. "
     "{'filehandle_unused': '@DATA@/web01/fhcount/file_handles-unused.rrd', "
     "'filehandle_used': '@DATA@/web01/fhcount/file_handles-used.rrd'}"},
    {"用户进程监控", "processes-php-fpm/ps_pagefaults.rrd", "php-fpm_ps_pagefaults.png",
     "generate_processes_graphs.ProcessesGraphGenerator - WARNING - RRD file not found for state "
     "ps_pagefaults at @DATA@/web01/processes-php-fpm/ps_pagefaults.rrd"},
};
// clang-format on

TEST_F(GraphGoldenTest, EachSectionNamesAMissingFileAndSkipsOnlyItsGraph) {
  const testhost::TestHostResult host = use_host();
  const std::vector<std::string> folders = folders_of(host);
  // What each section draws on the whole host.
  std::map<std::string, std::vector<std::string>> whole;
  for (const MissingFileCase& row : kMissingFileCases) {
    whole[row.heading] = draw_section(row.heading, folders).images;
  }
  for (const SectionRow& s : graph_sections()) {
    EXPECT_TRUE(whole.count(s.section.heading)) << "section " << s.section.heading << " has no row";
  }

  for (const MissingFileCase& row : kMissingFileCases) {
    SCOPED_TRACE(std::string(row.heading) + " without " + row.omitted);
    std::vector<std::string> expected = whole[row.heading];
    if (std::erase(expected, row.image) != 1) {
      ADD_FAILURE() << row.image << " is not drawn once on the whole host";
      continue;
    }
    const LeftOut left_out(host, row.omitted, temp_ / "left-out");
    if (left_out.files().empty()) {
      ADD_FAILURE() << "the host has no file " << row.omitted;
      continue;
    }
    const SectionRun run = draw_section(row.heading, folders);
    EXPECT_EQ(std::count(run.lines.begin(), run.lines.end(), row.warning), 1)
        << "expected once: " << row.warning << "\nwritten:\n"
        << ::testing::PrintToString(run.lines);
    EXPECT_EQ(run.images, expected) << "all but " << row.image << " are drawn";
    for (const GraphEntry& e : run.entries) {
      EXPECT_TRUE(!e || fs::path(*e).filename() != row.image) << row.image << " is listed";
    }
  }
}

}  // namespace
}  // namespace kelmotra
