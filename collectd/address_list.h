#pragma once

#include <netdb.h>

#include <memory>

namespace kelmotra {

// Frees the answers of one getaddrinfo call.
struct AddressListFree {
  void operator()(addrinfo* list) const { ::freeaddrinfo(list); }
};

// The answers of one getaddrinfo call, freed when dropped.
using AddressList = std::unique_ptr<addrinfo, AddressListFree>;

}  // namespace kelmotra
