/*
 * Draws a usage graph for each listed file system, with free and used space as percentages of
 * their sum. Control runs from generate_all_graphs through generate_graphs, which adds the folder
 * prefix and stores the entry, to generate_combined_fs_graph, which checks both files and fills
 * the templates. Entries stay in all_generated_files, so calls on one object add up.
 */
#include "graphs/generate_df_graphs.h"

#include <iostream>

#include "graphs/element_template.h"
#include "graphs/metric_files.h"

namespace kelmotra {
namespace {

struct DfRow {
  const char* state;
  const char* file;
};

// Map order; both files lie in the folder "df-{fs}".
constexpr DfRow kRows[] = {
    {"free", "df_complex-free.rrd"},
    {"used", "df_complex-used.rrd"},
};

// Elements 2 to 26, after the first element "COMMENT:\n".
const std::vector<const char*> kElements = {
    "DEF:free_avg={free_file}:value:AVERAGE",
    "DEF:free_min={free_file}:value:MIN",
    "DEF:free_max={free_file}:value:MAX",
    "DEF:used_avg={used_file}:value:AVERAGE",
    "DEF:used_min={used_file}:value:MIN",
    "DEF:used_max={used_file}:value:MAX",
    "CDEF:total=free_avg,used_avg,+",
    "CDEF:free_pct=100,free_avg,*,total,/",
    "CDEF:used_pct=100,used_avg,*,total,/",
    "CDEF:free_acc=free_pct,used_pct,+",
    "CDEF:used_acc=used_pct",
    "AREA:free_acc{HalfGreen}",
    "AREA:used_acc{HalfRed}",
    "LINE1:free_acc{FullGreen}:Free",
    "GPRINT:free_min:MIN:%5.1lf%sB Min,",
    "GPRINT:free_avg:AVERAGE:%5.1lf%sB Avg,",
    "GPRINT:free_max:MAX:%5.1lf%sB Max,",
    "GPRINT:free_avg:LAST:%5.1lf%sB Last",
    "COMMENT:# 未被使用的空间量\\n",
    "LINE1:used_acc{FullRed}:Used",
    "GPRINT:used_min:MIN:%5.1lf%sB Min,",
    "GPRINT:used_avg:AVERAGE:%5.1lf%sB Avg,",
    "GPRINT:used_max:MAX:%5.1lf%sB Max,",
    "GPRINT:used_avg:LAST:%5.1lf%sB Last",
    "COMMENT:# 已经被使用的空间量\\n",
};

}  // namespace

// The list is fixed here and does not depend on the context or on which folders exist.
DfGraphGenerator::DfGraphGenerator(const GraphContext& context)
    : core("generate_df_graphs.DfGraphGenerator", context), filesystems{"boot", "root"} {}

std::vector<GraphEntry> DfGraphGenerator::generate_all_graphs() {
  for (const std::string& fs : filesystems) generate_graphs(fs);
  return all_generated_files;
}

void DfGraphGenerator::generate_graphs(const std::string& fs) {
  // An empty entry is stored too, so the results keep the order and number of the names passed in.
  all_generated_files.push_back(generate_combined_fs_graph("df-" + fs));
}

GraphEntry DfGraphGenerator::generate_combined_fs_graph(const std::string& fs_rrd_path) {
  FileMap files;
  for (const DfRow& row : kRows)
    files.emplace_back(row.state, core.metric_path(fs_rrd_path, row.file));
  // Tested before the argument list is built, so a missing file ends the work here, and the flush
  // puts the message out at once.
  if (!all_present(files)) {
    std::cout << "One or more RRD files are missing. " << map_text(files) << '\n' << std::flush;
    return std::nullopt;
  }
  std::vector<std::string> args =
      core.standard_args(core.subject_image_path(fs_rrd_path, "utilization"),
                         "文件系统(" + fs_rrd_path + ")使用信息", "Percent");
  // files[0] and files[1] rely on the row order of kRows: swapping the rows would swap free and
  // used. With 30 GB free and 70 GB used, free_acc is 100 and used_acc 70, so the used area covers
  // the lower 70 and free shows above it; the printed figures come from the byte series.
  append_filled(args, kElements,
                with_palette({{"free_file", element_path(files[0].second)},
                              {"used_file", element_path(files[1].second)}}));
  // Drops the three characters of "df-", so "df-root" is captioned "root".
  return core.draw(args, {"空间使用", "文件系统", fs_rrd_path.substr(3)});
}

}  // namespace kelmotra
