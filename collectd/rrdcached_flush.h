#pragma once

#include <cstddef>
#include <string>

#include "collectd/line_socket.h"

namespace kelmotra {

// What rrdcached did on a flush.
struct RrdcachedFlush {
  size_t refused = 0;         // queued files whose flush rrdcached refused
  std::string first_refusal;  // rrdcached's answer to the first of them
};

// Asks the rrdcached daemon at `address` to write out every pending update
// (FLUSHALL), then waits for each file still queued (FLUSH file), by `deadline`.
// A file a writer thread had already taken is written within moments after.
// Throws SocketError when the daemon cannot be reached, refuses or is late.
RrdcachedFlush flush_rrdcached(const SocketAddress& address, Deadline deadline);

}  // namespace kelmotra
