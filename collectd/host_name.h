#pragma once

#include <string>

namespace kelmotra {

// The host name exactly as gethostname() returns it, the folder collectd names
// by default. Throws Failure when it cannot be read.
std::string system_host_name();

}  // namespace kelmotra
