/*
 * Draws four rrdtool graphs for each process that has a folder in the host data directory. The
 * constructor lists the names, generate_all_graphs walks them, and generate_graph collects four
 * results per name in all_generated_files. The per-kind methods differ only in the ProcessGraph
 * row they pass to draw_process_graph, which finds the metric file, stops when it is absent, and
 * otherwise fills the row's element list and draws it.
 */
#include "graphs/generate_processes_graphs.h"

#include "graphs/element_template.h"
#include "graphs/graph_sections.h"
#include "graphs/metric_files.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

// Each list follows the first element "COMMENT:\n"; {file} is the metric file.
const std::vector<const char*> kCountElements = {
    "DEF:procs_avg={file}:processes:AVERAGE",
    "DEF:procs_min={file}:processes:MIN",
    "DEF:procs_max={file}:processes:MAX",
    "DEF:thrds_avg={file}:threads:AVERAGE",
    "DEF:thrds_min={file}:threads:MIN",
    "DEF:thrds_max={file}:threads:MAX",
    "AREA:thrds_avg{HalfBlue}",
    "AREA:procs_avg{HalfRed}",
    "LINE1:thrds_avg{FullBlue}:Threads  ",
    "GPRINT:thrds_min:MIN:%5.1lf Min,",
    "GPRINT:thrds_avg:AVERAGE:%5.1lf Avg,",
    "GPRINT:thrds_max:MAX:%5.1lf Max,",
    "GPRINT:thrds_avg:LAST:%5.1lf Last\\l",
    "LINE1:procs_avg{FullRed}:Processes",
    "GPRINT:procs_min:MIN:%5.1lf Min,",
    "GPRINT:procs_avg:AVERAGE:%5.1lf Avg,",
    "GPRINT:procs_max:MAX:%5.1lf Max,",
    "GPRINT:procs_avg:LAST:%5.1lf Last\\l",
    "COMMENT:# 进程的实例数\\l",
};

// CPU time in millions of the stored unit; user stacked on system.
const std::vector<const char*> kCputimeElements = {
    "DEF:user_avg_raw={file}:user:AVERAGE",
    "DEF:user_min_raw={file}:user:MIN",
    "DEF:user_max_raw={file}:user:MAX",
    "DEF:syst_avg_raw={file}:syst:AVERAGE",
    "DEF:syst_min_raw={file}:syst:MIN",
    "DEF:syst_max_raw={file}:syst:MAX",
    "CDEF:user_avg=user_avg_raw,1000000,/",
    "CDEF:user_min=user_min_raw,1000000,/",
    "CDEF:user_max=user_max_raw,1000000,/",
    "CDEF:syst_avg=syst_avg_raw,1000000,/",
    "CDEF:syst_min=syst_min_raw,1000000,/",
    "CDEF:syst_max=syst_max_raw,1000000,/",
    "CDEF:user_syst=syst_avg,UN,0,syst_avg,IF,user_avg,+",
    "AREA:user_syst{HalfBlue}",
    "AREA:syst_avg{HalfRed}",
    "LINE1:user_syst{FullBlue}:User  ",
    "GPRINT:user_min:MIN:%5.1lf%s Min,",
    "GPRINT:user_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:user_max:MAX:%5.1lf%s Max,",
    "GPRINT:user_avg:LAST:%5.1lf%s Last\\l",
    "LINE1:syst_avg{FullRed}:System",
    "GPRINT:syst_min:MIN:%5.1lf%s Min,",
    "GPRINT:syst_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:syst_max:MAX:%5.1lf%s Max,",
    "GPRINT:syst_avg:LAST:%5.1lf%s Last\\l",
    "COMMENT:# 进程的 CPU 使用时间 \\l",
};

// Page faults as stored; minor stacked on major.
const std::vector<const char*> kPagefaultsElements = {
    "DEF:minor_avg={file}:minflt:AVERAGE",
    "DEF:minor_min={file}:minflt:MIN",
    "DEF:minor_max={file}:minflt:MAX",
    "DEF:major_avg={file}:majflt:AVERAGE",
    "DEF:major_min={file}:majflt:MIN",
    "DEF:major_max={file}:majflt:MAX",
    "CDEF:minor_major=major_avg,UN,0,major_avg,IF,minor_avg,+",
    "AREA:minor_major{HalfBlue}",
    "AREA:major_avg{HalfRed}",
    "LINE1:minor_major{FullBlue}:Minor",
    "GPRINT:minor_min:MIN:%5.1lf%s Min,",
    "GPRINT:minor_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:minor_max:MAX:%5.1lf%s Max,",
    "GPRINT:minor_avg:LAST:%5.1lf%s Last\\l",
    "LINE1:major_avg{FullRed}:Major",
    "GPRINT:major_min:MIN:%5.1lf%s Min,",
    "GPRINT:major_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:major_max:MAX:%5.1lf%s Max,",
    "GPRINT:major_avg:LAST:%5.1lf%s Last\\l",
    "COMMENT:# 进程的页面错误次数 \\l",
};

// Resident memory, one series as stored.
const std::vector<const char*> kRssElements = {
    "DEF:avg={file}:value:AVERAGE",     "DEF:min={file}:value:MIN",
    "DEF:max={file}:value:MAX",         "AREA:avg{HalfBlue}",
    "LINE1:avg{FullBlue}:RSS",          "GPRINT:min:MIN:%5.1lf%s Min,",
    "GPRINT:avg:AVERAGE:%5.1lf%s Avg,", "GPRINT:max:MAX:%5.1lf%s Max,",
    "GPRINT:avg:LAST:%5.1lf%s Last\\l", "COMMENT:# 进程实际占用的物理内存量 \\l",
};

// One row per kind of graph, pointing at a list above that it does not own. Each list ends with
// its own closing comment, so the row needs no field for it.
struct ProcessGraph {
  // Names the metric file without ".rrd", and appears in the image name and title as well, so
  // changing it changes all three.
  const char* state;
  const char* vertical_label;
  // The count list prints with plain %5.1lf, while the other three add %s, which lets rrdtool
  // scale by an SI prefix: 1500 is printed as 1500.0 in the first and as 1.5k in the others.
  const std::vector<const char*>* elements;
  const char* shows;  // in the caption
};

// The four graphs of a process, in drawing order.
const ProcessGraph kCount = {"ps_count", "Number of processes", &kCountElements, "进程数"};
// The upper line is the sum of both kinds: stored averages of 3000000 user and 2000000 system
// become 3 and 2, so the stack reaches 5 and the system area is painted over it up to 2. The
// legend still prints 3 for user. An unknown system value counts as 0 in the sum, but an unknown
// user value leaves the sum unknown.
const ProcessGraph kCputime = {"ps_cputime", "Jiffies", &kCputimeElements, "CPU 时间"};
// Stacked in the same way without the division: 40 minor and 2 major faults draw the upper line at
// 42, while the legend prints 40 and 2. The sum must be painted before the major area, or it would
// cover it.
const ProcessGraph kPagefaults = {"ps_pagefaults", "Pagefaults/s", &kPagefaultsElements,
                                  "缺页次数"};
// The stored data source is called value here, with a single series and therefore no stacking.
const ProcessGraph kRss = {"ps_rss", "Bytes", &kRssElements, "常驻内存"};

GraphEntry draw_process_graph(GeneratorCore& core, const std::string& process,
                              const ProcessGraph& graph) {
  const std::string state = graph.state;
  // Puts the section prefix back in front of the name that the directory scan cut it from, so
  // nginx leads to the folder processes-nginx. The two prefixes have to agree, or no file would be
  // found.
  const std::string file =
      core.metric_path(graph_section(SectionId::Processes).prefix + process, state + ".rrd");
  const std::string image = core.subject_image_path(process, state);
  // A process folder may lack some of the four files; each graph is checked by itself, so one
  // absent file costs only its own graph.
  if (!core.check_present(state, file)) return std::nullopt;
  std::vector<std::string> args =
      core.standard_args(image, "Processes " + state + " " + process, graph.vertical_label);
  // Fills {file} and the palette colours in one pass; a new placeholder in a list needs a value
  // here.
  append_filled(args, *graph.elements, with_palette({{"file", element_path(file)}}));
  return core.draw(args, {graph.shows, "进程", process});
}

}  // namespace

// The list is read through core.rrd_dir, so core must stay declared before processes_list in the
// class: members are initialised in declaration order, whatever the order written here.
ProcessesGraphGenerator::ProcessesGraphGenerator(const GraphContext& context)
    : core("generate_processes_graphs.ProcessesGraphGenerator", context),
      processes_list(get_process_names(core.rrd_dir)) {}

// Being static, it uses no member and can run while the object is still under construction.
std::vector<std::string> ProcessesGraphGenerator::get_process_names(const std::string& directory) {
  return process_names(directory);
}

// Processes are those found at construction; a folder that appears later needs a new generator.
// Results accumulate, so a second call returns the first run's entries followed by the new ones.
std::vector<GraphEntry> ProcessesGraphGenerator::generate_all_graphs() {
  for (const std::string& process : processes_list) generate_graph(process);
  return all_generated_files;
}

// Keeps a fixed stride of four: in a first full run the second process starts at index 4, and its
// memory graph is at index 7, even if some entries are empty.
void ProcessesGraphGenerator::generate_graph(const std::string& process) {
  all_generated_files.push_back(generate_ps_count_graph(process));
  all_generated_files.push_back(generate_ps_cputime_graph(process));
  all_generated_files.push_back(generate_ps_pagefaults_graph(process));
  all_generated_files.push_back(generate_ps_rss_graph(process));
}

GraphEntry ProcessesGraphGenerator::generate_ps_count_graph(const std::string& process) {
  return draw_process_graph(core, process, kCount);
}

GraphEntry ProcessesGraphGenerator::generate_ps_cputime_graph(const std::string& process) {
  return draw_process_graph(core, process, kCputime);
}

GraphEntry ProcessesGraphGenerator::generate_ps_pagefaults_graph(const std::string& process) {
  return draw_process_graph(core, process, kPagefaults);
}

// Returns its entry to the caller only; going through generate_graph is what records it in the
// list.
GraphEntry ProcessesGraphGenerator::generate_ps_rss_graph(const std::string& process) {
  return draw_process_graph(core, process, kRss);
}

}  // namespace kelmotra
