#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/failure.h"

namespace kelmotra {

// Why a name's addresses were not found: the reason only, the caller names the host.
class LookupError : public ProgramError {
 public:
  using ProgramError::ProgramError;
};

// One address a stream socket may connect to, as getaddrinfo gives it.
struct StreamAddress {
  int family = 0;
  int protocol = 0;
  sockaddr_storage address{};
  socklen_t length = 0;
};

// getaddrinfo, or a stand-in for it (tests pass one that never answers).
using AddressLookup = int (*)(const char* host, const char* port, const addrinfo* hints,
                              addrinfo** found);

// The stream addresses of `host` and `port` (at most 16), found by `deadline`:
// a numeric address, and "localhost", in this process; any other name through
// `lookup` in a child process of its own (no thread: the run forks later),
// killed and reaped at the deadline. Throws LookupError.
std::vector<StreamAddress> find_stream_addresses(const std::string& host, const std::string& port,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 AddressLookup lookup = ::getaddrinfo);

}  // namespace kelmotra
