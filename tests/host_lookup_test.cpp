#include "collectd/host_lookup.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

#include "child_processes.h"

namespace kelmotra {
namespace {

using Clock = std::chrono::steady_clock;

// A name server that never answers.
int never_answers(const char*, const char*, const addrinfo*, addrinfo**) {
  ::pause();
  return EAI_AGAIN;
}

// A name server that knows every name as 127.0.0.2.
int answers_loopback(const char*, const char* port, const addrinfo* hints, addrinfo** found) {
  return ::getaddrinfo("127.0.0.2", port, hints, found);
}

// A name server that knows no name.
int knows_nothing(const char*, const char*, const addrinfo*, addrinfo**) { return EAI_NONAME; }

// The text form of the first address.
std::string first_address(const std::vector<StreamAddress>& found) {
  if (found.empty()) return "";
  char text[INET6_ADDRSTRLEN] = {};
  const StreamAddress& a = found.front();
  const void* raw =
      a.family == AF_INET6
          ? static_cast<const void*>(&reinterpret_cast<const sockaddr_in6*>(&a.address)->sin6_addr)
          : static_cast<const void*>(&reinterpret_cast<const sockaddr_in*>(&a.address)->sin_addr);
  ::inet_ntop(a.family, raw, text, sizeof text);
  return text;
}

// Numeric addresses and localhost never reach the name server; any other name
// is looked up in a child that the deadline ends, leaving no process behind.
TEST(HostLookupTest, OnlyRealNamesAreLookedUpAndNeverPastTheDeadline) {
  struct Row {
    std::string host;
    AddressLookup lookup;
    std::string address;  // the first address found, or "" when it fails
    std::string error;    // part of the failure
    // The lookup's deadline: far off where an answer comes at once, so that a
    // busy machine's slowness never reads as a missed answer.
    std::chrono::milliseconds deadline = std::chrono::milliseconds(60000);
  };
  const std::vector<Row> rows = {
      {"192.0.2.7", never_answers, "192.0.2.7", ""},
      {"::1", never_answers, "::1", ""},
      {"localhost", never_answers, "", ""},  // whatever the hosts file says, at once
      {"collector.example", answers_loopback, "127.0.0.2", ""},
      {"collector.example", knows_nothing, "", "cannot resolve the address: "},
      {"collector.example", never_answers, "", "no answer in time while looking up the name",
       std::chrono::milliseconds(300)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.host);
    const auto start = Clock::now();
    try {
      const std::vector<StreamAddress> found =
          find_stream_addresses(row.host, "42217", start + row.deadline, row.lookup);
      EXPECT_EQ(row.error, "") << "no failure";
      ASSERT_FALSE(found.empty());
      if (!row.address.empty()) {
        EXPECT_EQ(first_address(found), row.address);
      }
      const auto* port = reinterpret_cast<const sockaddr_in*>(&found.front().address);
      EXPECT_EQ(ntohs(port->sin_port), 42217);
    } catch (const LookupError& e) {
      EXPECT_NE(row.error, "") << e.what();
      EXPECT_NE(std::string(e.what()).find(row.error), std::string::npos) << e.what();
    }
    // A lookup that never answers would hold the caller for ever past its deadline.
    EXPECT_LT(Clock::now() - start, row.deadline + std::chrono::seconds(60));
    EXPECT_EQ(testing_support::child_pids(), std::vector<pid_t>{}) << "a lookup child left";
  }
}

}  // namespace
}  // namespace kelmotra
