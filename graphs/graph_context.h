#pragma once

#include <memory>
#include <string>

#include "base/extended_regex.h"
#include "collectd/host_data_choice.h"
#include "graphs/graph_call.h"

namespace kelmotra {

// The time window and size every graph of a report shares.
struct GraphWindow {
  std::string start = "-24h";  // librrd's --start
  std::string end = "now";     // librrd's --end
  int width = 897;             // the drawing area, in pixels
  int height = 368;
};

// What a graph generator needs from the run: where the host's metric files are
// and whose data they are, where the images go, the window, and who draws. Built by the caller (the
// report stage, a test, the benchmark) with designated initialisers, and read, never changed, by
// the generators.
struct GraphContext {
  std::string data_folder = {};   // the host folder: data root / host name
  std::string image_folder = {};  // where the PNG files are written
  GraphWindow window = {};
  GraphRenderer& renderer;
  // The disk section's name rule over device_folder (the disk_name_pattern setting).
  std::shared_ptr<const ExtendedRegex> disk_names = nullptr;
  std::string device_folder = "/dev";
  // Whose data the host folder holds: the processor, disk and interface
  // sections draw this machine's items, or another host's folder's own.
  DataOwner owner = DataOwner::ThisMachine;
};

}  // namespace kelmotra
