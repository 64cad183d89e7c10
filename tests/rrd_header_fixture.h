#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#define RRD_EXPORT_DEPRECATED
#include <rrd.h>

namespace kelmotra::testing_support {

// Creates an RRD file with the step `step`, the data sources `sources` (GAUGE)
// and the archives `archives` ("RRA:MAX:0.5:1:1200"), last updated at `last`
// with one value per source every step over the `filled` seconds before.
inline void create_rrd_file(const std::string& path, unsigned long step,
                            const std::vector<std::string>& sources,
                            const std::vector<std::string>& archives, time_t last,
                            time_t filled = 0) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<std::string> defs;
  defs.reserve(sources.size() + archives.size());
  for (const std::string& s : sources) {
    defs.push_back("DS:" + s + ":GAUGE:" + std::to_string(2 * step) + ":U:U");
  }
  defs.insert(defs.end(), archives.begin(), archives.end());
  std::vector<const char*> argv;
  argv.reserve(defs.size());
  for (const std::string& d : defs) argv.push_back(d.c_str());
  const time_t first = last - filled;
  rrd_clear_error();
  if (rrd_create_r(path.c_str(), step, first - static_cast<time_t>(step),
                   static_cast<int>(argv.size()), argv.data()) != 0) {
    throw std::runtime_error("rrd_create_r " + path + ": " + rrd_get_error());
  }
  std::vector<std::string> updates;
  for (time_t t = first; filled > 0 && t <= last; t += static_cast<time_t>(step)) {
    std::string u = std::to_string(t);
    for (size_t i = 0; i < sources.size(); ++i) u += ":" + std::to_string((t / 10 + i) % 50);
    updates.push_back(u);
  }
  std::vector<const char*> up;
  up.reserve(updates.size());
  for (const std::string& u : updates) up.push_back(u.c_str());
  rrd_clear_error();
  if (!up.empty() &&
      rrd_update_r(path.c_str(), nullptr, static_cast<int>(up.size()), up.data()) != 0) {
    throw std::runtime_error("rrd_update_r " + path + ": " + rrd_get_error());
  }
}

// Overwrites the step in the header of the RRD file at `path`, as a damaged or
// crafted file may hold it.
inline void set_rrd_step(const std::string& path, unsigned long step) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
  const bool done = fd >= 0 && ::pwrite(fd, &step, sizeof step, offsetof(stat_head_t, pdp_step)) ==
                                   static_cast<ssize_t>(sizeof step);
  if (fd >= 0) ::close(fd);
  if (!done) throw std::runtime_error("cannot change the step of " + path);
}

}  // namespace kelmotra::testing_support
