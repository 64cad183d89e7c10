#pragma once

#include <string>

namespace kelmotra {

// The canonical name the resolver gives `host_name` (getaddrinfo with
// AI_CANONNAME, the first answer that has one), as collectd's FQDNLookup takes
// it; "" when the lookup fails or gives none.
std::string canonical_host_name(const std::string& host_name);

}  // namespace kelmotra
