#include "collectd/canonical_host_name.h"

#include <netdb.h>
#include <sys/socket.h>

namespace kelmotra {

std::string canonical_host_name(const std::string& host_name) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* answers = nullptr;
  if (::getaddrinfo(host_name.c_str(), nullptr, &hints, &answers) != 0) return "";
  std::string name;
  for (const addrinfo* a = answers; a != nullptr; a = a->ai_next) {
    if (a->ai_canonname != nullptr) {
      name = a->ai_canonname;
      break;
    }
  }
  ::freeaddrinfo(answers);
  return name;
}

}  // namespace kelmotra
