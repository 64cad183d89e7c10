/*
 * Checks which network interfaces get graphs and what the generator returns, draws and logs for
 * each of them. The tests plant RRD files under the fixture's `host_`, run the generator through
 * `run_protocol`, and compare its entries with image paths under `images_` and its calls with
 * those a recording renderer saw. The interface list comes from the machine the tests run on, so
 * expectations are tied to `lo` and to totals computed from `interface_list`, not to fixed counts.
 * The last test draws real PNG files instead of recording calls.
 */
#include <gtest/gtest.h>
#include <ifaddrs.h>
#include <sys/socket.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "graph_data_fixture.h"
#include "graphs/generate_interface_graphs.h"
#include "graphs/section_run.h"
#include "recording_renderer.h"
#include "rrd_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::RecordingRenderer;

constexpr const char* kLogger = "generate_interface_graphs.InterfaceStateGraphGenerator";
// The order is part of the expectation: entry `lo + i` is compared with `kStates[i]`, so
// reordering this table breaks the test of state order.
constexpr const char* kStates[] = {"if_dropped", "if_errors", "if_octets", "if_packets"};

class InterfaceGraphTest : public testing_support::GraphDataTest {
 protected:
  // Where `interface` stands in the generator's list; four entries each.
  static size_t slot(const InterfaceStateGraphGenerator& g, const std::string& interface) {
    auto it = std::find(g.interface_list.begin(), g.interface_list.end(), interface);
    EXPECT_NE(it, g.interface_list.end()) << interface;
    // With a list of {"eth0", "lo"}, `lo` has index 1 and its entries are 4 to 7.
    return static_cast<size_t>(it - g.interface_list.begin()) * 4;
  }
};

TEST_F(InterfaceGraphTest, NamesComeFromTheHostEachOnceInEnumerationOrder) {
  std::vector<std::string> names = InterfaceStateGraphGenerator::get_interface_names();
  EXPECT_NE(std::find(names.begin(), names.end(), "lo"), names.end());
  // Every enumerated name appears once, at the place of its first appearance.
  std::vector<std::string> first_seen;
  struct ifaddrs* list = nullptr;
  ASSERT_EQ(::getifaddrs(&list), 0);
  for (auto* a = list; a; a = a->ifa_next) {
    if (a->ifa_addr == nullptr) continue;
    // getifaddrs gives one entry per address, so an interface with an IPv4 and an IPv6 address
    // occurs more than once. The linear search keeps the order of first appearance, which a sorted
    // set would lose.
    if (std::find(first_seen.begin(), first_seen.end(), a->ifa_name) == first_seen.end()) {
      first_seen.push_back(a->ifa_name);
    }
  }
  ::freeifaddrs(list);
  EXPECT_EQ(names, first_seen);
}

// Entries without an address (the link entry of a tunnel that has none) name
// no interface; an interface is listed at its first entry that has one.
TEST(InterfaceNamesTest, OnlyEntriesWithAnAddressCountOnceEachInListOrder) {
  struct Row {
    const char* name;
    bool has_address;
  };
  // clang-format off
  const Row rows[] = {
      {"lo", true},
      {"wg0", false},
      {"eth0", true},
      {"tun1", false},
      {"lo", true},
      {"eth0", true},
      {"tun1", true},
      {"wg0", false},
  };
  // clang-format on
  sockaddr address{};
  address.sa_family = AF_INET;
  // Sized once and not grown afterwards: `ifa_next` points at elements of this vector, and a
  // reallocation would leave those pointers dangling.
  std::vector<ifaddrs> list(std::size(rows));
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].ifa_name = const_cast<char*>(rows[i].name);
    list[i].ifa_addr = rows[i].has_address ? &address : nullptr;
    list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
  }
  // `tun1` first occurs in the fourth row without an address, so it counts from the seventh, after
  // `lo` and `eth0`. `wg0` has no address in either of its rows and is left out.
  EXPECT_EQ(InterfaceStateGraphGenerator::names_with_addresses(list.data()),
            (std::vector<std::string>{"lo", "eth0", "tun1"}));
  EXPECT_TRUE(InterfaceStateGraphGenerator::names_with_addresses(nullptr).empty());
}

TEST_F(InterfaceGraphTest, FourEntriesPerInterfaceInStateOrder) {
  for (const char* s : kStates) touch(std::string("interface-lo/") + s + ".rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();  // the host's other interfaces have no data here
  InterfaceStateGraphGenerator generator(context(recorder));
  auto entries = run_protocol(generator);
  testing::internal::GetCapturedStderr();
  ASSERT_EQ(entries.size(), generator.interface_list.size() * 4);
  const size_t lo = slot(generator, "lo");
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(entries[lo + i], images_ + "/lo_" + kStates[i] + ".png") << kStates[i];
  }
  // The other interfaces still take four entries each, but they cause no drawing, so the number of
  // calls does not depend on the host.
  EXPECT_EQ(recorder.calls.size(), 4u);
}

TEST_F(InterfaceGraphTest, AFolderWithOnlyTheOctetsFileDrawsOnlyThatGraph) {
  touch("interface-lo/if_octets.rrd");
  // A folder standing where a metric file belongs counts as missing, and so
  // does a link whose target is gone.
  fs::create_directories(host_ + "/interface-lo/if_errors.rrd");
  fs::create_symlink(host_ + "/gone.rrd", host_ + "/interface-lo/if_packets.rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  InterfaceStateGraphGenerator generator(context(recorder));
  auto entries = run_protocol(generator);
  const std::string log = testing::internal::GetCapturedStderr();

  const size_t lo = slot(generator, "lo");
  EXPECT_EQ(std::vector<GraphEntry>(entries.begin() + lo, entries.begin() + lo + 4),
            (std::vector<GraphEntry>{std::nullopt, std::nullopt, images_ + "/lo_if_octets.png",
                                     std::nullopt}));
  ASSERT_EQ(recorder.calls.size(), 1u);
  const std::string dir = host_ + "/interface-lo/";
  std::vector<std::string> lo_warnings;
  // The log also holds the warnings of the host's other interfaces, so those of `lo` are picked
  // out by their folder before the exact comparison.
  for (const std::string& m : messages(log, kLogger, "WARNING")) {
    if (m.find("/interface-lo/") != std::string::npos) lo_warnings.push_back(m);
  }
  EXPECT_EQ(lo_warnings,
            (std::vector<std::string>{
                "RRD file not found for state if_dropped at " + dir + "if_dropped.rrd",
                "RRD file not found for state if_errors at " + dir + "if_errors.rrd",
                "RRD file not found for state if_packets at " + dir + "if_packets.rrd"}));
  // Every other interface of the host has no data here: four warnings each.
  EXPECT_EQ(messages(log, kLogger, "WARNING").size(), generator.interface_list.size() * 4 - 1);
  // Missing files do not end the run early: it still logs its single "Done".
  EXPECT_EQ(messages(log, kLogger, "INFO"), std::vector<std::string>{"Done"});
}

TEST_F(InterfaceGraphTest, AnInterfaceGoneFromTheHostIsNotDrawnFromItsLeftoverFolder) {
  for (const char* s : kStates) touch(std::string("interface-kmgone0/") + s + ".rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  InterfaceStateGraphGenerator generator(context(recorder));
  auto entries = run_protocol(generator);
  const std::string log = testing::internal::GetCapturedStderr();
  // Guards the premise of the test: on a host that really had an interface of this name, the
  // checks below would prove nothing.
  EXPECT_EQ(std::find(generator.interface_list.begin(), generator.interface_list.end(), "kmgone0"),
            generator.interface_list.end());
  EXPECT_TRUE(recorder.calls.empty());
  // The leftover folder does not even cause a warning, because the interfaces come from the host
  // and not from the folder names.
  EXPECT_EQ(log.find("kmgone0"), std::string::npos) << log;
  EXPECT_EQ(entries.size(), generator.interface_list.size() * 4);
}

TEST_F(InterfaceGraphTest, RealLibraryDrawsTheFourGraphsOfLoopback) {
  for (const char* s : kStates) {
    testing_support::create_rrd(host_ + "/interface-lo/" + s + ".rrd", {"rx:DERIVE", "tx:DERIVE"});
  }
  InterfaceStateGraphGenerator generator(context("-1h"));
  // The four methods are called directly instead of through `run_protocol`, so the test draws `lo`
  // alone, whatever else the host has.
  for (GraphEntry entry :
       {generator.generate_dropped_graph("lo"), generator.generate_errors_graph("lo"),
        generator.generate_octets_graph("lo"), generator.generate_packets_graph("lo")}) {
    ASSERT_TRUE(entry);
    EXPECT_TRUE(is_png(*entry)) << *entry;
  }
}

}  // namespace
}  // namespace kelmotra
