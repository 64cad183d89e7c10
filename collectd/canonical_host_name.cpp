/*
 * Resolves a host through getaddrinfo and copies out its canonical name.
 */
#include "collectd/canonical_host_name.h"

#include <netdb.h>
#include <sys/socket.h>

#include "collectd/address_list.h"

namespace kelmotra {

std::string canonical_host_name(const std::string& host_name) {
  addrinfo hints{};
  // IPv4 and IPv6 answers both count.
  hints.ai_family = AF_UNSPEC;
  hints.ai_flags = AI_CANONNAME;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host_name.c_str(), nullptr, &hints, &found) != 0) return "";
  // Frees the list on either return below, after the returned string has copied the name.
  const AddressList answers(found);
  for (const addrinfo* a = answers.get(); a != nullptr; a = a->ai_next) {
    if (a->ai_canonname != nullptr) return a->ai_canonname;
  }
  return "";
}

}  // namespace kelmotra
