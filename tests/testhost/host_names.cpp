// Names of disks, interfaces, processes and huge-page folders for a chosen count,
// and the names this machine itself reports.
#include <ifaddrs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <stdexcept>

#include "tests/testhost/test_host.h"

namespace kelmotra::testhost {

// Builds name lists for a requested count and asks the running machine for its interfaces and host
// name. The default lists depend on nothing but the count, so equal counts give equal names in
// equal order, and zero gives an empty list. The two functions that query the system throw
// std::runtime_error with the errno text when the call fails.
std::vector<std::string> default_disk_names(int count) {
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    // sda .. sdz, then sdaa, sdab, ... as the kernel names them.
    std::string suffix;
    // The letters have no zero digit, so 1 comes off before both the remainder and the division.
    // For i = 26, n goes 27, 1, 0 and yields "aa"; for i = 701 it goes 702, 26, 0 and yields "zz".
    for (int n = i + 1; n > 0; n = (n - 1) / 26)
      suffix.insert(suffix.begin(), static_cast<char>('a' + (n - 1) % 26));
    names.push_back("sd" + suffix);
  }
  return names;
}

std::vector<std::string> default_nvme_names(int count) {
  std::vector<std::string> names;
  // The count must not be negative: the cast would turn it into a huge size and reserve would
  // throw.
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) names.push_back("nvme" + std::to_string(i) + "n1");
  return names;
}

std::vector<std::string> default_interface_names(int count) {
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  // "lo" takes the first place, so a count of 3 gives lo, eth0, eth1.
  for (int i = 0; i < count; ++i) names.push_back(i == 0 ? "lo" : "eth" + std::to_string(i - 1));
  return names;
}

std::vector<std::string> default_process_names(int count) {
  static const char* known[] = {
      "nginx", "php-fpm", "sshd",    "mysqld",     "redis-server",     "postgres",
      "java",  "node",    "dockerd", "containerd", "systemd-journald", "rsyslogd",
      "cron",  "chronyd", "haproxy", "memcached",  "python3",          "collectd",
      "smbd",  "named"};
  constexpr int known_count = static_cast<int>(sizeof known / sizeof known[0]);
  std::vector<std::string> names;
  names.reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    // The number is the place counted from 1: after the 20 known names, i = 20 gives worker-21.
    names.push_back(i < known_count ? known[i] : "worker-" + std::to_string(i + 1));
  }
  return names;
}

std::vector<std::string> default_hugepage_folders(int count) {
  // The whole machine ("mm") and node 0 for both page sizes, then further nodes.
  static const char* first[] = {"mm-2048Kb", "node0-2048Kb", "mm-1048576Kb", "node0-1048576Kb"};
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    if (i < 4) {
      names.emplace_back(first[i]);
    } else {
      // Two entries share a node: i = 4 and 5 give node1 in both page sizes, i = 6 starts node2.
      names.push_back("node" + std::to_string((i - 4) / 2 + 1) +
                      (i % 2 == 0 ? "-2048Kb" : "-1048576Kb"));
    }
  }
  return names;
}

std::vector<std::string> live_interface_names() {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) {
    throw std::runtime_error(std::string("cannot list the network interfaces: ") +
                             std::strerror(errno));
  }
  std::vector<std::string> names;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    if (a->ifa_name == nullptr || a->ifa_addr == nullptr) continue;
    // getifaddrs lists an interface once per address, so one with IPv4 and IPv6 turns up
    // repeatedly; the first sighting sets its place.
    if (std::find(names.begin(), names.end(), a->ifa_name) == names.end())
      names.emplace_back(a->ifa_name);
  }
  ::freeifaddrs(list);
  return names;
}

std::string local_host_name() {
  // The zeroed extra byte is kept out of the size passed on, so the text stays terminated even if
  // a long name is cut.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name - 1) != 0) {
    throw std::runtime_error(std::string("cannot read the host name: ") + std::strerror(errno));
  }
  return name;
}

}  // namespace kelmotra::testhost
