/*
 * Builds a real RRD file with two librrd calls, one creating it and one feeding it 361 samples,
 * and throws with librrd's own message if either fails.
 */
#pragma once

#include <rrd.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelmotra::testing_support {

// Creates a small RRD file as collectd would (10 s step, AVERAGE/MIN/MAX) with
// the given data-source definitions ("value:GAUGE", "rx:DERIVE") and fills the
// last hour with varying values, so that the real library can draw from it.
inline void create_rrd(const std::string& path, const std::vector<std::string>& sources) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::vector<std::string> defs;
  for (const std::string& s : sources) {
    std::string name = s.substr(0, s.find(':'));
    std::string type = s.substr(s.find(':') + 1);
    // The heartbeat of 20 s is two steps, so a single missed sample does not make the value
    // unknown.
    defs.push_back("DS:" + name + ":" + type + ":20:U:U");
  }
  // 1200 rows of one step each span 12000 s, so the filled hour fits.
  for (const char* cf : {"AVERAGE", "MIN", "MAX"})
    defs.push_back(std::string("RRA:") + cf + ":0.1:1:1200");
  std::vector<const char*> argv;
  argv.reserve(defs.size());
  // These pointers borrow from defs, which must stay unchanged until the create call returns.
  for (const std::string& d : defs) argv.push_back(d.c_str());
  const time_t now = std::time(nullptr);
  const time_t start = now - 3600;
  rrd_clear_error();
  // Updates must be later than the start time given here, hence one step before the first sample.
  if (rrd_create_r(path.c_str(), 10, start - 10, static_cast<int>(argv.size()), argv.data()) != 0) {
    throw std::runtime_error("rrd_create_r " + path + ": " + rrd_get_error());
  }
  std::vector<std::string> updates;
  long counter = 0;
  for (time_t t = start; t <= now; t += 10) {
    // Growing by 1000 to 1600 per step gives rates of 100 to 160 per second, never negative.
    counter += 1000 + (t % 7) * 100;
    std::string u = std::to_string(t);
    for (size_t i = 0; i < sources.size(); ++i) {
      bool derive = sources[i].find("DERIVE") != std::string::npos ||
                    sources[i].find("COUNTER") != std::string::npos;
      // Gauges stay within 10 to 49, shifted by 3 per source.
      u += ":" + std::to_string(derive ? counter : 10 + (t / 10 + static_cast<long>(i) * 3) % 40);
    }
    updates.push_back(u);
  }
  std::vector<const char*> up;
  up.reserve(updates.size());
  for (const std::string& u : updates) up.push_back(u.c_str());
  rrd_clear_error();
  if (rrd_update_r(path.c_str(), nullptr, static_cast<int>(up.size()), up.data()) != 0) {
    throw std::runtime_error("rrd_update_r " + path + ": " + rrd_get_error());
  }
}

}  // namespace kelmotra::testing_support
