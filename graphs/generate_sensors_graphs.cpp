/*
 * Draws the processor temperature from one fixed sensor folder and file. generate_cpu_temp_graph
 * checks the file, writes out the complete rrdtool argument list and passes it to the core;
 * generate_all_graphs wraps the result in a list.
 */
#include "graphs/generate_sensors_graphs.h"

#include "graphs/graph_styles.h"
#include "graphs/metric_files.h"

namespace kelmotra {

CputempGraphGenerator::CputempGraphGenerator(const GraphContext& context)
    : core("generate_sensors_graphs.CputempGraphGenerator", context) {}

// The list has one element in either case; it is an empty entry when the metric file is missing.
std::vector<GraphEntry> CputempGraphGenerator::generate_all_graphs() {
  std::vector<GraphEntry> entries = {generate_cpu_temp_graph()};
  return entries;
}

GraphEntry CputempGraphGenerator::generate_cpu_temp_graph() {
  // Shared by the metric file and the image, which become temperature-temp1.rrd and
  // temperature-temp1.png.
  const std::string base = "temperature-temp1";
  // The folder name is fixed, so a host whose sensor is recorded under another name takes the
  // missing-file path below.
  const std::string path = core.metric_path("sensors-coretemp-isa-0000", base + ".rrd");
  const std::string image = core.image_path(base + ".png");
  if (!is_present(path)) {
    core.logger.warning("One or more RRD files are missing. " + path);
    return std::nullopt;
  }
  const std::string file = element_path(path);
  // A std::string, so that it can be joined to the literals below and given to translucent for the
  // fill.
  const std::string colour = Colors::FullRed;
  // The printed extremes come from the MIN and MAX series rather than from the average: if an
  // interval averages 60 but peaked at 90, the maximum shows 90. With --rigid the lower limit
  // stays at 0, so a reading below zero is cut off instead of moving the axis.
  return core.draw(
      {
          image,
          "--start",
          core.start_time,
          "--end",
          core.end_time,
          "--title",
          "CPU整体温度",
          "--vertical-label",
          "CPU Temp",
          "--width",
          std::to_string(core.width),
          "--height",
          std::to_string(core.height),
          "--lower-limit",
          "0",
          "--rigid",
          "DEF:te_min=" + file + ":value:MIN",
          "DEF:te_avg=" + file + ":value:AVERAGE",
          "DEF:te_max=" + file + ":value:MAX",
          "LINE1:te_avg" + colour + ":Average Temperature\\l",
          "AREA:te_avg" + translucent(colour) + ":Average Area",
          "GPRINT:te_min:MIN:%1.2lf°C Min,",
          "GPRINT:te_avg:AVERAGE:%1.2lf°C Avg,",
          "GPRINT:te_max:MAX:%1.2lf°C Max",
          "COMMENT:CPU整体温度\\n",
      },
      {"CPU 整体温度", "传感器", "coretemp-isa-0000"});
}

}  // namespace kelmotra
