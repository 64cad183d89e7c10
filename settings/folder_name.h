#pragma once

#include <string>
#include <string_view>

namespace kelmotra {

// What keeps `name` from naming one folder directly below another: empty, ".",
// "..", a "/", or a control character; "" when it is one folder's name. The rule
// of the host setting and of collectd's Hostname.
std::string folder_name_problem(std::string_view name);

// What keeps `name` from naming one host of a fleet, "" when nothing does: what
// keeps it from being one folder's name, more bytes than a folder's name may
// hold (255), or a leading "." (hidden names are the run's own: its markers,
// its temporary archives).
std::string fleet_host_name_problem(std::string_view name);

// True for a C0 control, DEL, or a C1 control U+0080..U+009F (UTF-8 C2 80..C2 9F).
bool holds_control_character(std::string_view text);

}  // namespace kelmotra
