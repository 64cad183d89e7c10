/*
 * Draws up to five graphs per disk, each from a single metric file. The constructor settles the
 * disk names once, from the device folder or from recorded data; generate_all_graphs walks them
 * and generate_graphs turns each into a device folder name. The five public graph methods differ
 * only in the DiskGraph row they pass to draw_disk_graph, which does the checking, template
 * filling and drawing. A new kind of graph therefore needs an element list, a row, a method and a
 * place in generate_graphs.
 */
#include "graphs/generate_disk_graphs.h"

#include <cstring>
#include <optional>
#include <span>

#include "base/extended_regex.h"
#include "base/failure.h"
#include "graphs/element_template.h"
#include "graphs/graph_sections.h"
#include "graphs/metric_files.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

// Element templates. {file} is the metric file's path; a palette name in braces
// is that colour. Each list starts with the first element "COMMENT:\n".

constexpr const char* kMergedElements[] = {
    "COMMENT:\\n",
    "DEF:out_min={file}:write:MIN",
    "DEF:out_avg={file}:write:AVERAGE",
    "DEF:out_max={file}:write:MAX",
    "DEF:inc_min={file}:read:MIN",
    "DEF:inc_avg={file}:read:AVERAGE",
    "DEF:inc_max={file}:read:MAX",
    "CDEF:overlap=out_avg,inc_avg,GT,inc_avg,out_avg,IF",
    "AREA:out_avg{HalfGreen}",
    "AREA:inc_avg{HalfBlue}",
    "AREA:overlap{HalfBlueGreen}",
    "LINE1:out_avg{FullGreen}:Written",
    "GPRINT:out_avg:AVERAGE:%6.2lf Avg,",
    "GPRINT:out_max:MAX:%6.2lf Max,",
    "GPRINT:out_avg:LAST:%6.2lf Last\\l",
    "LINE1:inc_avg{FullBlue}:Read   ",
    "GPRINT:inc_avg:AVERAGE:%6.2lf Avg,",
    "GPRINT:inc_max:MAX:%6.2lf Max,",
    "GPRINT:inc_avg:LAST:%6.2lf Last",
    "COMMENT:监控磁盘I/O合并请求\\n",
};

// One series only, so there is no overlap area. The colon in "Max Time\\:" is escaped because
// rrdtool separates an element's fields by colons.
constexpr const char* kIoTimeElements[] = {
    "COMMENT:\\n",
    "DEF:io_time_ms={file}:io_time:AVERAGE",
    "LINE1:io_time_ms{FullGreen}:Disk I/O Time",
    "AREA:io_time_ms{HalfGreen}:Disk I/O Time Area\\n",
    "GPRINT:io_time_ms:MAX:Max Time\\: %6.2lf ms",
    "GPRINT:io_time_ms:MIN:Min Time\\: %6.2lf ms",
    "GPRINT:io_time_ms:AVERAGE:Avg Time\\: %6.2lf ms",
    "GPRINT:io_time_ms:LAST:Last Time\\: %6.2lf ms",
    "COMMENT:读写请求时实际花费的时间总和\\n",
};

// Elements 9 to 15 keep a running total of the bytes moved: each step's rate
// times the step's length, added to the previous step's total.
constexpr const char* kOctetsElements[] = {
    "COMMENT:\\n",
    "DEF:out_min={file}:write:MIN",
    "DEF:out_avg={file}:write:AVERAGE",
    "DEF:out_max={file}:write:MAX",
    "DEF:inc_min={file}:read:MIN",
    "DEF:inc_avg={file}:read:AVERAGE",
    "DEF:inc_max={file}:read:MAX",
    "CDEF:overlap=out_avg,inc_avg,GT,inc_avg,out_avg,IF",
    "CDEF:mytime=out_avg,TIME,TIME,IF",
    "CDEF:sample_len_raw=mytime,PREV(mytime),-",
    "CDEF:sample_len=sample_len_raw,UN,0,sample_len_raw,IF",
    "CDEF:out_avg_sample=out_avg,UN,0,out_avg,IF,sample_len,*",
    "CDEF:out_avg_sum=PREV,UN,0,PREV,IF,out_avg_sample,+",
    "CDEF:inc_avg_sample=inc_avg,UN,0,inc_avg,IF,sample_len,*",
    "CDEF:inc_avg_sum=PREV,UN,0,PREV,IF,inc_avg_sample,+",
    "AREA:out_avg{HalfGreen}",
    "AREA:inc_avg{HalfBlue}",
    "AREA:overlap{HalfBlueGreen}",
    "LINE1:out_avg{FullGreen}:Written",
    "GPRINT:out_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:out_max:MAX:%5.1lf%s Max,",
    "GPRINT:out_avg:LAST:%5.1lf%s Last",
    "GPRINT:out_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l",
    "LINE1:inc_avg{FullBlue}:Read   ",
    "GPRINT:inc_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:inc_max:MAX:%5.1lf%s Max,",
    "GPRINT:inc_avg:LAST:%5.1lf%s Last",
    "GPRINT:inc_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l",
};

// overlap is the smaller of the two rates: with 50 writes and 30 reads GT holds and it is 30, with
// 20 and 30 it is 20. Its area must come after the other two, since rrdtool paints in list order
// and the shared part would otherwise be covered.
constexpr const char* kOpsElements[] = {
    "COMMENT:\\n",
    "DEF:out_min={file}:write:MIN",
    "DEF:out_avg={file}:write:AVERAGE",
    "DEF:out_max={file}:write:MAX",
    "DEF:inc_min={file}:read:MIN",
    "DEF:inc_avg={file}:read:AVERAGE",
    "DEF:inc_max={file}:read:MAX",
    "CDEF:overlap=out_avg,inc_avg,GT,inc_avg,out_avg,IF",
    "AREA:out_avg{HalfGreen}",
    "AREA:inc_avg{HalfBlue}",
    "AREA:overlap{HalfBlueGreen}",
    "LINE1:out_avg{FullGreen}:Written",
    "GPRINT:out_avg:AVERAGE:%6.2lf Avg,",
    "GPRINT:out_max:MAX:%6.2lf Max,",
    "GPRINT:out_avg:LAST:%6.2lf Last\\l",
    "LINE1:inc_avg{FullBlue}:Read   ",
    "GPRINT:inc_avg:AVERAGE:%6.2lf Avg,",
    "GPRINT:inc_max:MAX:%6.2lf Max,",
    "GPRINT:inc_avg:LAST:%6.2lf Last\\l",
};

// The file holds milliseconds; every series is divided by 1000 to show seconds.
constexpr const char* kTimeElements[] = {
    "COMMENT:\\n",
    "DEF:out_min_raw={file}:write:MIN",
    "DEF:out_avg_raw={file}:write:AVERAGE",
    "DEF:out_max_raw={file}:write:MAX",
    "DEF:inc_min_raw={file}:read:MIN",
    "DEF:inc_avg_raw={file}:read:AVERAGE",
    "DEF:inc_max_raw={file}:read:MAX",
    "CDEF:out_min=out_min_raw,1000,/",
    "CDEF:out_avg=out_avg_raw,1000,/",
    "CDEF:out_max=out_max_raw,1000,/",
    "CDEF:inc_min=inc_min_raw,1000,/",
    "CDEF:inc_avg=inc_avg_raw,1000,/",
    "CDEF:inc_max=inc_max_raw,1000,/",
    "CDEF:overlap=out_avg,inc_avg,GT,inc_avg,out_avg,IF",
    "AREA:out_avg{HalfGreen}",
    "AREA:inc_avg{HalfBlue}",
    "AREA:overlap{HalfBlueGreen}",
    "LINE1:out_avg{FullGreen}:Written",
    "GPRINT:out_avg:AVERAGE:%5.1lf%ss Avg,",
    "GPRINT:out_max:MAX:%5.1lf%ss Max,",
    "GPRINT:out_avg:LAST:%5.1lf%ss Last\\l",
    "LINE1:inc_avg{FullBlue}:Read   ",
    "GPRINT:inc_avg:AVERAGE:%5.1lf%ss Avg,",
    "GPRINT:inc_max:MAX:%5.1lf%ss Max,",
    "GPRINT:inc_avg:LAST:%5.1lf%ss Last\\l",
};

// What sets one disk graph apart from another. state serves three times: in the missing-file
// check, at the start of the title and as the first caption field. elements only points at its
// list, so the list must have static storage, as the arrays above do.
struct DiskGraph {
  const char* state;
  const char* file;
  const char* kind;  // the image name's ending, before ".png"
  const char* label;
  std::span<const char* const> elements;
};

// The five graphs of a device, in drawing order.
constexpr DiskGraph kMerged = {"磁盘合并操作", "disk_merged.rrd", "merged", "Merged Ops/s",
                               kMergedElements};
constexpr DiskGraph kIoTime = {"磁盘 I/O 时间", "disk_io_time.rrd", "io_time", "Milliseconds",
                               kIoTimeElements};
// The running totals treat an unknown rate as 0, and the first step has no previous time, so its
// length is 0 as well. After that, a 10-second step at 2000 bytes/s adds 20000 to the sum, and the
// LAST value of the sum is printed as the total.
constexpr DiskGraph kOctets = {"磁盘读写数据量", "disk_octets.rrd", "octets", "Bytes/s",
                               kOctetsElements};
constexpr DiskGraph kOps = {"磁盘读写操作次数", "disk_ops.rrd", "ops", "Ops/s", kOpsElements};
// The division by 1000 is needed for the "%ss" format, where rrdtool picks the SI prefix: 250 ms
// is stored as 250, becomes 0.25 and prints as "250.0ms". Undivided it would read as 250 seconds.
constexpr DiskGraph kTime = {"磁盘操作所需时间", "disk_time.rrd", "time", "Seconds/s",
                             kTimeElements};

// One graph of device folder `device`: the single-file test, then the call.
GraphEntry draw_disk_graph(GeneratorCore& core, const DiskGraph& graph, const std::string& device) {
  const std::string path = core.metric_path(device, graph.file);
  const std::string image = core.subject_image_path(device, graph.kind);
  // Only this graph is given up; the device's other graphs have files of their own and are still
  // tried.
  if (!core.check_present(graph.state, path)) return std::nullopt;
  std::vector<std::string> args =
      core.standard_args(image, std::string(graph.state) + " " + device, graph.label);
  // Has to run before append_filled, because pop_back removes whatever element is last.
  args.pop_back();  // the element list carries the first "COMMENT:\n" itself
  append_filled(args, graph.elements, with_palette({{"file", element_path(path)}}));
  // rfind with position 0 tests only the start of the string, so "disk-sda" gives "sda" and a name
  // without the prefix stays whole. The literal must agree with the Disk section's prefix that
  // generate_graphs puts in front, or captions would show the full folder name.
  const std::string name = device.rfind("disk-", 0) == 0 ? device.substr(5) : device;
  return core.draw(args, {graph.state, "磁盘", name});
}

// The context's disk name rule, which the run always sets.
const ExtendedRegex& disk_name_rule(const GraphContext& context) {
  // Both ways of listing disks in the constructor go through here, so a context without a rule
  // makes construction fail instead of yielding an empty list.
  if (!context.disk_names) throw Failure("cannot list the disks: no disk name rule given");
  return *context.disk_names;
}

}  // namespace

// Filling partitions calls get_disk_names, which logs through core, so core must be declared
// before partitions in the class: members are initialised in declaration order. The names are
// stored without the "disk-" prefix and are not listed again later, so a disk that appears after
// construction gets no graphs.
DiskGraphGenerator::DiskGraphGenerator(const GraphContext& context)
    : core("generate_disk_graphs.DiskGraphGenerator", context),
      partitions(context.owner == DataOwner::ThisMachine
                     ? get_disk_names(context.device_folder, disk_name_rule(context))
                     : recorded_items(graph_section(SectionId::Disk), context.data_folder,
                                      &disk_name_rule(context))) {}

std::vector<std::string> DiskGraphGenerator::get_disk_names(const std::string& directory,
                                                            const std::string& pattern) const {
  // The optional lets the expression be built inside the try block and used after it. The scan
  // stays outside, so only a pattern that does not compile is reported as one.
  std::optional<ExtendedRegex> expression;
  try {
    expression.emplace(pattern);
  } catch (const RegexError& e) {
    // Turns the regex error into a Failure that also names the pattern.
    throw Failure("cannot compile disk name pattern " + pattern + ": " + e.what());
  }
  return get_disk_names(directory, *expression);
}

// A scan error is logged and not thrown: whatever names the scan did collect are still returned,
// possibly none, and the caller cannot tell the difference from the result.
std::vector<std::string> DiskGraphGenerator::get_disk_names(const std::string& directory,
                                                            const ExtendedRegex& expression) const {
  NameScan scan = scan_disk_names(directory, expression);
  if (!scan.error.empty()) core.logger.error(scan.error);
  // A member of a local object is not moved by a plain return, so without std::move the list would
  // be copied.
  return std::move(scan.names);
}

// The list is local, so a repeated call draws again and returns only its own entries.
std::vector<GraphEntry> DiskGraphGenerator::generate_all_graphs() {
  std::vector<GraphEntry> entries;
  for (const std::string& name : partitions) {
    core.logger.info("Generating graphs for " + name);
    for (GraphEntry& entry : generate_graphs(name)) entries.push_back(std::move(entry));
  }
  return entries;
}

// Takes the bare disk name, such as "sda". Empty entries are dropped, so the result holds from
// none to five graphs and a position in it does not tell the kind: without disk_io_time.rrd, the
// octets graph moves up to second place.
std::vector<GraphEntry> DiskGraphGenerator::generate_graphs(const std::string& disk) {
  const std::string device = graph_section(SectionId::Disk).prefix + disk;
  std::vector<GraphEntry> drawn;
  // A braced list is evaluated from left to right, which fixes the drawing order, and all five
  // calls finish before the loop body first runs. Its elements are const, so `entry` is a copy
  // that can then be moved from.
  for (GraphEntry entry :
       {generate_merged_graph(device), generate_io_time_graph(device),
        generate_octets_graph(device), generate_ops_graph(device), generate_time_graph(device)}) {
    if (entry) drawn.push_back(std::move(entry));
  }
  return drawn;
}

// Despite the parameter's name, this and the four methods below expect the folder name with its
// prefix, "disk-sda"; a bare "sda" would be looked up as a folder of that name.
GraphEntry DiskGraphGenerator::generate_merged_graph(const std::string& disk) {
  return draw_disk_graph(core, kMerged, disk);
}

GraphEntry DiskGraphGenerator::generate_io_time_graph(const std::string& disk) {
  return draw_disk_graph(core, kIoTime, disk);
}

// Draws rates in bytes per second, with the total moved over the graph's span printed beside them.
GraphEntry DiskGraphGenerator::generate_octets_graph(const std::string& disk) {
  return draw_disk_graph(core, kOctets, disk);
}

GraphEntry DiskGraphGenerator::generate_ops_graph(const std::string& disk) {
  return draw_disk_graph(core, kOps, disk);
}

// Shows seconds although the file holds milliseconds; the conversion lies in the element list, not
// here.
GraphEntry DiskGraphGenerator::generate_time_graph(const std::string& disk) {
  return draw_disk_graph(core, kTime, disk);
}

}  // namespace kelmotra
