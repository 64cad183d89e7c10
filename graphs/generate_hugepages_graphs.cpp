/*
 * Draws one chart with a free and a used series for every huge page folder found under the data
 * directory. The paths are collected first, and a single missing file ends the attempt before any
 * argument is built. Each path is then turned into a short series name, which serves as variable
 * name and legend, and is combined with a colour from a repeating cycle to fill the element
 * templates.
 */
#include "graphs/generate_hugepages_graphs.h"

#include "graphs/element_template.h"
#include "graphs/graph_styles.h"
#include "graphs/metric_files.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

// The two files of every folder, in collection order.
constexpr const char* kFiles[] = {"vmpage_number-free.rrd", "vmpage_number-used.rrd"};

// Series k takes colour k mod 10.
constexpr const char* kColourCycle[] = {
    Colors::DeuteranopiaBlue,   Colors::DeuteranopiaGreen, Colors::DeuteranopiaOrange,
    Colors::DeuteranopiaPurple, Colors::DeuteranopiaRed,   Colors::DeuteranopiaYellow,
    Colors::BrightBlue,         Colors::BrightGreen,       Colors::BrightMagenta,
    Colors::BrightRed,
};

// The eight elements of one series.
constexpr const char* kSeriesElements[] = {
    "DEF:{name}={file}:value:AVERAGE",
    "LINE1:{name}{colour}:{legend}",
    "AREA:{name}{colour}80",
    "GPRINT:{name}:MIN:%1.2lf Min,",
    "GPRINT:{name}:AVERAGE:%1.2lf Avg,",
    "GPRINT:{name}:MAX:%1.2lf Max,",
    "GPRINT:{name}:LAST:%1.2lf Last",
    "COMMENT:\\n",
};

// Keeps empty pieces and returns at least one, so callers may use back() even for empty text.
// "a--b" split at '-' gives "a", "" and "b".
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (true) {
    const size_t end = text.find(separator, start);
    // After the last separator, end is npos and the count is very large; substr limits it to what
    // is left of the text.
    pieces.push_back(text.substr(start, end - start));
    if (end == std::string::npos) return pieces;
    start = end + 1;
  }
}

}  // namespace

// Joins the last two pieces of the folder name to the last piece of the file name.
// "x/hugepages-mm-2048Kb/vmpage_number-free.rrd" gives "mm-2048Kb-free". A path without a slash
// has an empty folder, which leaves a leading hyphen: "-free".
std::string huge_page_series_name(const std::string& path) {
  const std::vector<std::string> parts = split(path, '/');
  const std::string& file = parts.back();
  const std::string folder = parts.size() > 1 ? parts[parts.size() - 2] : "";
  const std::vector<std::string> folder_pieces = split(folder, '-');
  // The comparison avoids an unsigned subtraction below zero, so a folder name of one or two
  // pieces is used whole.
  const size_t from = folder_pieces.size() > 2 ? folder_pieces.size() - 2 : 0;
  std::string name;
  for (size_t i = from; i < folder_pieces.size(); ++i) name += folder_pieces[i] + "-";
  // Cuts the file name at its first dot before splitting, so the extension stays out of the series
  // name; without a dot the whole name is used.
  return name + split(file.substr(0, file.find('.')), '-').back();
}

HugePageGraphGenerator::HugePageGraphGenerator(const GraphContext& context)
    : core("generate_hugepages_graphs.HugePageGraphGenerator", context) {}

std::vector<GraphEntry> HugePageGraphGenerator::generate_all_graphs() {
  std::vector<GraphEntry> entries = {generate_graph()};
  return entries;
}

GraphEntry HugePageGraphGenerator::generate_graph() {
  const std::vector<std::string> folders = huge_page_folders(core.rrd_dir);
  std::vector<std::string> collected;
  for (const std::string& folder : folders) {
    for (const char* file : kFiles) {
      std::string path = core.metric_path(folder, file);
      if (!is_present(path)) {
        core.logger.error("File not found: " + path);
        return std::nullopt;
      }
      collected.push_back(std::move(path));
    }
  }
  // Reached with nothing collected only when there are no folders, since a folder either adds two
  // paths or ends the call above.
  if (collected.empty()) {
    core.logger.warning("No valid RRD files found in folders: " + list_text(folders));
    return std::nullopt;
  }

  std::vector<std::string> args =
      core.standard_args(core.image_path("vmpage_number.png"), "HugePage 使用情况", "HugePage");
  for (size_t k = 0; k < collected.size(); ++k) {
    const std::string name = huge_page_series_name(collected[k]);
    // Two series per folder use up the ten colours after five folders, so series 10, the free
    // series of the sixth, starts again with the first colour.
    const Substitutions values = {
        {"name", name},
        {"file", element_path(collected[k])},
        {"colour", kColourCycle[k % std::size(kColourCycle)]},
        {"legend", capitalised(name)},
    };
    // Template order matters: the DEF element defines the name that the elements after it refer
    // to.
    for (const char* element : kSeriesElements) args.push_back(fill_template(element, values));
  }
  return core.draw(args, {"大页内存", "", ""});
}

}  // namespace kelmotra
