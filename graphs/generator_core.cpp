/*
 * Supplies what the graph generators have in common: paths below the data and image folders, the
 * leading part of a graph's argument list, the hand-over to the renderer and the tests for metric
 * files. The image path ties the steps together: standard_args puts it first, draw returns it and
 * files the label under it, and label_of looks it up again. The image folder has to exist before
 * graphs are written there, and finish belongs after the last draw.
 */
#include "graphs/generator_core.h"

#include <filesystem>
#include <system_error>

#include "base/failure.h"
#include "graphs/graph_call.h"
#include "graphs/image_name.h"
#include "graphs/metric_files.h"

namespace kelmotra {

// The texts are copied from `context`, but the renderer is held by reference and must outlive this
// object.
GeneratorCore::GeneratorCore(const std::string& logger_name, const GraphContext& context)
    : rrd_dir(context.data_folder),
      output_dir(context.image_folder),
      start_time(context.window.start),
      end_time(context.window.end),
      width(context.window.width),
      height(context.window.height),
      renderer(context.renderer),
      logger(logger_name) {}

void GeneratorCore::create_output_dir() const {
  // The error_code overload reports through `ec` instead of throwing, so callers see only Failure;
  // a folder that already exists is no error.
  std::error_code ec;
  std::filesystem::create_directories(output_dir, ec);
  if (ec) throw Failure("cannot create image folder " + output_dir + ": " + ec.message());
}

std::string GeneratorCore::metric_path(const std::string& folder, const std::string& file) const {
  return rrd_dir + "/" + folder + "/" + file;
}

std::string GeneratorCore::image_path(const std::string& file_name) const {
  return output_dir + "/" + file_name;
}

std::string GeneratorCore::subject_image_path(const std::string& subject,
                                              const std::string& kind) const {
  return image_path(image_file_name(subject, kind, image_name_limits(output_dir)));
}

std::vector<std::string> GeneratorCore::standard_args(const std::string& image,
                                                      const std::string& title,
                                                      const std::string& vertical_label,
                                                      const std::string& upper_limit) const {
  std::vector<std::string> args = {image,
                                   "--title",
                                   title,
                                   "--start",
                                   start_time,
                                   "--end",
                                   end_time,
                                   "--vertical-label",
                                   vertical_label,
                                   "--width",
                                   std::to_string(width),
                                   "--height",
                                   std::to_string(height),
                                   "--lower-limit",
                                   "0"};
  // An empty text means no upper limit: the list then ends up with 18 elements, against 20 when a
  // limit such as "100" is given.
  if (!upper_limit.empty()) {
    args.push_back("--upper-limit");
    args.push_back(upper_limit);
  }
  // Keeps librrd from widening the given limits when values fall outside them.
  args.push_back("--rigid");
  args.push_back("--alt-autoscale-max");
  // The escaped backslash passes the two characters \n on to librrd, which itself reads them as
  // the end of a legend line.
  args.push_back("COMMENT:\\n");
  return args;
}

GraphEntry GeneratorCore::draw(const std::vector<std::string>& args, const GraphLabel& label) {
  // `args` must not be empty. The label is noted only after the renderer accepts the call, so a
  // throw leaves none behind; with a renderer that hands graphs on, a noted label does not yet
  // mean a written file.
  renderer.draw(args);
  labels_.emplace_back(args.front(), label);
  return args.front();
}

GraphLabel GeneratorCore::label_of(const std::string& path) const {
  // The search runs in drawing order, so a path drawn twice answers with its first label.
  for (const auto& [image, label] : labels_) {
    if (image == path) return label;
  }
  return {};
}

void GeneratorCore::finish() const { renderer.finish(); }

bool GeneratorCore::check_all_present(
    const std::vector<std::pair<std::string, std::string>>& files) const {
  if (all_present(files)) return true;
  logger.warning("One or more RRD files are missing. " + map_text(files));
  return false;
}

bool GeneratorCore::check_present(const std::string& state, const std::string& path) const {
  if (is_present(path)) return true;
  logger.warning("RRD file not found for state " + state + " at " + path);
  return false;
}

}  // namespace kelmotra
