#pragma once

#include <string>

namespace kelmotra {

// The graphs' palette: "#RRGGBB" texts.
struct Colors {
  static constexpr const char* FullRed = "#FF0000";
  static constexpr const char* FullGreen = "#00E000";
  static constexpr const char* FullBlue = "#0000FF";
  static constexpr const char* FullYellow = "#F0A000";
  static constexpr const char* FullCyan = "#00A0FF";
  static constexpr const char* LightGray = "#C7C7C7";
  static constexpr const char* HalfRed = "#F7B7B7";
  static constexpr const char* HalfGreen = "#B7EFB7";
  static constexpr const char* HalfBlue = "#B7B7F7";
  static constexpr const char* HalfYellow = "#F3DFB7";
  static constexpr const char* HalfCyan = "#B7DFF7";
  static constexpr const char* HalfMagenta = "#DFB7F7";
  static constexpr const char* HalfBlueGreen = "#89B3C9";
  static constexpr const char* DeuteranopiaRed = "#B82E2E";
  static constexpr const char* DeuteranopiaGreen = "#29A329";
  static constexpr const char* DeuteranopiaBlue = "#3366CC";
  static constexpr const char* DeuteranopiaPurple = "#A878D1";
  static constexpr const char* DeuteranopiaYellow = "#FFDB58";
  static constexpr const char* DeuteranopiaOrange = "#FF9900";
  static constexpr const char* BrightRed = "#FF0000";
  static constexpr const char* BrightBlue = "#007BFF";
  static constexpr const char* BrightGreen = "#00FF00";
  static constexpr const char* BrightMagenta = "#FF00FF";
};

// The colour with an alpha of hex 80: "#3366CC" gives "#3366CC80".
inline std::string translucent(const std::string& colour) { return colour + "80"; }

// First character upper case, the rest lower case (ASCII; other bytes unchanged):
// "conntrack-max" gives "Conntrack-max", "4KB" gives "4kb".
std::string capitalised(const std::string& name);

}  // namespace kelmotra
