/*
 * Draws one line chart with a series per block size, by filling the same element list from a table
 * of rows. A request passes from the list-returning call through an appending step to the drawing
 * method, which tests the metric files, builds the argument list and hands it to the core. Entries
 * gather in a member that lives as long as the generator.
 */
#include "graphs/generate_buddyinfo_graphs.h"

#include "graphs/graph_styles.h"
#include "graphs/state_rows.h"

namespace kelmotra {
namespace {

// File table and drawing order alike; no description.
constexpr StateRow kSizes[] = {
    {"4KB", "freepages-4KB.rrd", Colors::HalfBlue, "4kb"},
    {"8KB", "freepages-8KB.rrd", Colors::HalfCyan, "8kb"},
    {"16KB", "freepages-16KB.rrd", Colors::HalfGreen, "16kb"},
    {"32KB", "freepages-32KB.rrd", Colors::HalfMagenta, "32kb"},
    {"64KB", "freepages-64KB.rrd", Colors::HalfRed, "64kb"},
    {"128KB", "freepages-128KB.rrd", Colors::HalfYellow, "128kb"},
    {"256KB", "freepages-256KB.rrd", Colors::DeuteranopiaPurple, "256kb"},
    {"512KB", "freepages-512KB.rrd", Colors::DeuteranopiaOrange, "512kb"},
    {"1024KB", "freepages-1024KB.rrd", Colors::DeuteranopiaBlue, "1024kb"},
    {"2048KB", "freepages-2048KB.rrd", Colors::DeuteranopiaGreen, "2048kb"},
    {"4096KB", "freepages-4096KB.rrd", Colors::DeuteranopiaRed, "4096kb"},
};

// The seven elements of one block size: a line only, no area.
constexpr const char* kSizeElements[] = {
    "DEF:{state}={file}:value:AVERAGE",
    "LINE1:{state}{colour}:{legend}",
    "GPRINT:{state}:MIN:%5.1lf%s Min,",
    "GPRINT:{state}:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:{state}:MAX:%5.1lf%s Max,",
    "GPRINT:{state}:LAST:%5.1lf%s Last",
    "COMMENT:\\n",
};

}  // namespace

BuddyInfoStateGraphGenerator::BuddyInfoStateGraphGenerator(const GraphContext& context)
    : core("generate_buddyinfo_graphs.BuddyInfoStateGraphGenerator", context) {}

std::vector<GraphEntry> BuddyInfoStateGraphGenerator::generate_all_graphs() {
  // Appends before the list is copied out, so a second call on the same object returns two
  // entries, the earlier one first.
  generate_graphs();
  return entries_;
}

void BuddyInfoStateGraphGenerator::generate_graphs() { entries_.push_back(generate_buddy_graph()); }

GraphEntry BuddyInfoStateGraphGenerator::generate_buddy_graph() {
  const std::string folder = core.rrd_dir + "/buddyinfo-Node0_Normal";
  const std::string image = core.image_path("buddyinfo.png");
  // One missing file out of eleven gives up the whole graph rather than leaving out a line. The
  // same folder string serves this test and the rows below, so the files checked are the files
  // drawn.
  if (!core.check_all_present(state_files(kSizes, folder))) return std::nullopt;

  std::vector<std::string> args =
      core.standard_args(image, "系统内存分配情况（buddyinfo）", "Counts");
  // Must follow the standard arguments, as the rows go to the end of the list. The first row, for
  // example, turns the LINE1 template into "LINE1:4KB", its colour and ":4kb".
  append_state_rows(args, kSizeElements, kSizes, folder);
  return core.draw(args, {"内存分配（buddyinfo）", "", ""});
}

}  // namespace kelmotra
