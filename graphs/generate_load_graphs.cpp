/*
 * Draws the three load averages of the host into one image from a single metric file with three
 * data sources. generate_graph tests the file, builds the complete rrdtool argument list in place
 * and hands it to the core; generate_all_graphs wraps the result in a list.
 */
#include "graphs/generate_load_graphs.h"

#include "graphs/graph_styles.h"
#include "graphs/metric_files.h"

namespace kelmotra {

LoadStateGraphGenerator::LoadStateGraphGenerator(const GraphContext& context)
    : core("generate_load_graphs.LoadStateGraphGenerator", context) {}

// An empty entry is kept, so the list has one element even when the metric file is missing.
std::vector<GraphEntry> LoadStateGraphGenerator::generate_all_graphs() {
  std::vector<GraphEntry> entries = {generate_graph()};
  return entries;
}

GraphEntry LoadStateGraphGenerator::generate_graph() {
  // One base name serves both sides: load.rrd is read and load.png is written.
  const std::string base = "load";
  const std::string path = core.metric_path("load", base + ".rrd");
  const std::string image = core.image_path(base + ".png");
  // The plain path is used for this test and for the warning; the form from element_path is for
  // the DEF elements below.
  if (!is_present(path)) {
    core.logger.warning("One or more RRD files are missing. " + path);
    return std::nullopt;
  }
  const std::string file = element_path(path);
  // Later elements are painted over earlier ones, so the 15-minute area covers the two lines and
  // has to be translucent to leave them visible. The std::string conversions are needed because
  // two character literals cannot be joined with +.
  return core.draw(
      {
          image,
          "--start",
          core.start_time,
          "--end",
          core.end_time,
          "--title",
          "系统平均负载",
          "--vertical-label",
          "Load",
          "--width",
          std::to_string(core.width),
          "--height",
          std::to_string(core.height),
          "--lower-limit",
          "0",
          "--rigid",
          "DEF:shortterm=" + file + ":shortterm:AVERAGE",
          "DEF:midterm=" + file + ":midterm:AVERAGE",
          "DEF:longterm=" + file + ":longterm:AVERAGE",
          "LINE1:shortterm" + std::string(Colors::FullGreen) + ":1 Min Average",
          "LINE1:midterm" + std::string(Colors::FullBlue) + ":5 Min Average",
          "AREA:longterm" + translucent(Colors::FullRed) + ":15 Min Average",
      },
      {"平均负载", "", ""});
}

}  // namespace kelmotra
