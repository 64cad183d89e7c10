#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/logger.h"
#include "graphs/graph_context.h"

namespace kelmotra {

// One element of a generator's list: the path of a drawn image, or std::nullopt
// ("no image") for a graph that was skipped.
using GraphEntry = std::optional<std::string>;

// What one graph shows, as its caption says it: what is drawn in Chinese
// ("CPU 时间"), and the one thing it is drawn for ("nginx") with that thing's
// kind ("进程"); subject "" for the whole host.
struct GraphLabel {
  std::string shows;
  std::string subject_kind;
  std::string subject;
};

// What every graph generator holds and the steps they share; each generator
// keeps one as its member `core` instead of deriving from a common base.
struct GeneratorCore {
  // Takes the host data folder, the image folder, the window and the renderer
  // from `context`, and the logger named `logger_name` ("{module}.{class}").
  // Creates nothing yet.
  GeneratorCore(const std::string& logger_name, const GraphContext& context);

  // The section protocol's first step (run_protocol): creates output_dir with
  // its missing parents. Throws Failure naming the folder when it cannot.
  void create_output_dir() const;

  // rrd_dir/folder/file.
  std::string metric_path(const std::string& folder, const std::string& file) const;
  // output_dir/file_name.
  std::string image_path(const std::string& file_name) const;
  // output_dir/ and the file name of `subject`'s image showing `kind`, fitted to
  // the image folder and the archive (image_file_name).
  std::string subject_image_path(const std::string& subject, const std::string& kind) const;

  // The image path, then "--title" {title} "--start" "--end" "--vertical-label"
  // {label} "--width" "--height" "--lower-limit" "0" [, "--upper-limit" {upper}]
  // "--rigid" "--alt-autoscale-max", then the first element "COMMENT:\n".
  std::vector<std::string> standard_args(const std::string& image, const std::string& title,
                                         const std::string& vertical_label,
                                         const std::string& upper_limit = "") const;

  // Makes the graph call with `args`, notes the image with `label` (what it
  // shows) and returns args[0].
  GraphEntry draw(const std::vector<std::string>& args, const GraphLabel& label);

  // The label noted for the image at `path` by draw, empty when none was.
  GraphLabel label_of(const std::string& path) const;

  // Waits until every graph this generator handed to the renderer is drawn;
  // run_protocol calls it just before "Done". Throws the Failure of the first
  // graph that was not drawn.
  void finish() const;

  // The all-present test over `files`: true when all are present, otherwise
  // logs "One or more RRD files are missing. {map text}" as a warning.
  bool check_all_present(const std::vector<std::pair<std::string, std::string>>& files) const;

  // The single-file test of a graph drawn from one file: true when `path` is
  // present, otherwise logs "RRD file not found for state {state} at {path}" as a warning.
  bool check_present(const std::string& state, const std::string& path) const;

  std::string rrd_dir;
  std::string output_dir;
  std::string start_time;
  std::string end_time;
  int width;
  int height;
  GraphRenderer& renderer;
  Logger logger;

 private:
  std::vector<std::pair<std::string, GraphLabel>> labels_;  // image path, label
};

}  // namespace kelmotra
