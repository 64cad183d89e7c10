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
constexpr const char* kStates[] = {"if_dropped", "if_errors", "if_octets", "if_packets"};

class InterfaceGraphTest : public testing_support::GraphDataTest {
 protected:
  // Where `interface` stands in the generator's list; four entries each.
  static size_t slot(const InterfaceStateGraphGenerator& g, const std::string& interface) {
    auto it = std::find(g.interface_list.begin(), g.interface_list.end(), interface);
    EXPECT_NE(it, g.interface_list.end()) << interface;
    return static_cast<size_t>(it - g.interface_list.begin()) * 4;
  }
  // The recorded call whose image path is `image`, or an empty list.
  static std::vector<std::string> call_for(const RecordingRenderer& r, const std::string& image) {
    for (const auto& args : r.calls) {
      if (args.front() == image) return args;
    }
    return {};
  }
  std::vector<std::string> head(const std::string& state, const std::string& label) const {
    return GraphDataTest::head("lo_" + state + ".png", "网口 " + state + " lo", label);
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
  std::vector<ifaddrs> list(std::size(rows));
  for (size_t i = 0; i < list.size(); ++i) {
    list[i].ifa_name = const_cast<char*>(rows[i].name);
    list[i].ifa_addr = rows[i].has_address ? &address : nullptr;
    list[i].ifa_next = i + 1 < list.size() ? &list[i + 1] : nullptr;
  }
  EXPECT_EQ(InterfaceStateGraphGenerator::names_with_addresses(list.data()),
            (std::vector<std::string>{"lo", "eth0", "tun1"}));
  EXPECT_TRUE(InterfaceStateGraphGenerator::names_with_addresses(nullptr).empty());
}

TEST_F(InterfaceGraphTest, ArgumentListsAreExact) {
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

  const std::string dir = host_ + "/interface-lo/";
  auto counts = [&](const std::string& state, const std::string& closing) {
    const std::string f = dir + state + ".rrd";
    return std::vector<std::string>{"DEF:tx_min=" + f + ":tx:MIN",
                                    "DEF:tx_avg=" + f + ":tx:AVERAGE",
                                    "DEF:tx_max=" + f + ":tx:MAX",
                                    "DEF:rx_min=" + f + ":rx:MIN",
                                    "DEF:rx_avg=" + f + ":rx:AVERAGE",
                                    "DEF:rx_max=" + f + ":rx:MAX",
                                    "CDEF:overlap=tx_avg,rx_avg,GT,rx_avg,tx_avg,IF",
                                    "CDEF:mytime=tx_avg,TIME,TIME,IF",
                                    "CDEF:sample_len_raw=mytime,PREV(mytime),-",
                                    "CDEF:sample_len=sample_len_raw,UN,0,sample_len_raw,IF",
                                    "CDEF:tx_avg_sample=tx_avg,UN,0,tx_avg,IF,sample_len,*",
                                    "CDEF:tx_avg_sum=PREV,UN,0,PREV,IF,tx_avg_sample,+",
                                    "CDEF:rx_avg_sample=rx_avg,UN,0,rx_avg,IF,sample_len,*",
                                    "CDEF:rx_avg_sum=PREV,UN,0,PREV,IF,rx_avg_sample,+",
                                    "AREA:tx_avg#B7EFB7",
                                    "AREA:rx_avg#B7B7F7",
                                    "AREA:overlap#89B3C9",
                                    "LINE1:tx_avg#00E000:TX",
                                    "GPRINT:tx_avg:AVERAGE:%5.1lf%s Avg,",
                                    "GPRINT:tx_max:MAX:%5.1lf%s Max,",
                                    "GPRINT:tx_avg:LAST:%5.1lf%s Last",
                                    "GPRINT:tx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
                                    "LINE1:rx_avg#0000FF:RX",
                                    "GPRINT:rx_avg:AVERAGE:%5.1lf%s Avg,",
                                    "GPRINT:rx_max:MAX:%5.1lf%s Max,",
                                    "GPRINT:rx_avg:LAST:%5.1lf%s Last",
                                    "GPRINT:rx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
                                    closing};
  };
  auto dropped = call_for(recorder, images_ + "/lo_if_dropped.png");
  EXPECT_EQ(dropped.size(), 46u);
  EXPECT_EQ(dropped, joined(head("if_dropped", "Packets/s"),
                            counts("if_dropped", "COMMENT:# 丢弃的数据包数量\\n")));
  auto errors = call_for(recorder, images_ + "/lo_if_errors.png");
  EXPECT_EQ(errors.size(), 46u);
  EXPECT_EQ(errors,
            joined(head("if_errors", "Errors/s"),
                   counts("if_errors", "COMMENT:# 网络接口错误导致的数据包处理失败数量\\n")));

  const std::string o = dir + "if_octets.rrd";
  std::vector<std::string> octets = {
      "DEF:out_min_raw=" + o + ":tx:MIN",
      "DEF:out_avg_raw=" + o + ":tx:AVERAGE",
      "DEF:out_max_raw=" + o + ":tx:MAX",
      "DEF:inc_min_raw=" + o + ":rx:MIN",
      "DEF:inc_avg_raw=" + o + ":rx:AVERAGE",
      "DEF:inc_max_raw=" + o + ":rx:MAX",
      "CDEF:out_min=out_min_raw,8,*",
      "CDEF:out_avg=out_avg_raw,8,*",
      "CDEF:out_max=out_max_raw,8,*",
      "CDEF:inc_min=inc_min_raw,8,*",
      "CDEF:inc_avg=inc_avg_raw,8,*",
      "CDEF:inc_max=inc_max_raw,8,*",
      "CDEF:overlap=out_avg,inc_avg,GT,inc_avg,out_avg,IF",
      "CDEF:mytime=out_avg_raw,TIME,TIME,IF",
      "CDEF:sample_len_raw=mytime,PREV(mytime),-",
      "CDEF:sample_len=sample_len_raw,UN,0,sample_len_raw,IF",
      "CDEF:out_avg_sample=out_avg_raw,UN,0,out_avg_raw,IF,sample_len,*",
      "CDEF:out_avg_sum=PREV,UN,0,PREV,IF,out_avg_sample,+",
      "CDEF:inc_avg_sample=inc_avg_raw,UN,0,inc_avg_raw,IF,sample_len,*",
      "CDEF:inc_avg_sum=PREV,UN,0,PREV,IF,inc_avg_sample,+",
      "AREA:out_avg#B7EFB7",
      "AREA:inc_avg#B7B7F7",
      "AREA:overlap#89B3C9",
      "LINE1:out_avg#00E000:Outgoing",
      "GPRINT:out_avg:AVERAGE:%5.1lf%s Avg,",
      "GPRINT:out_max:MAX:%5.1lf%s Max,",
      "GPRINT:out_avg:LAST:%5.1lf%s Last",
      "GPRINT:out_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l",
      "LINE1:inc_avg#0000FF:Incoming",
      "GPRINT:inc_avg:AVERAGE:%5.1lf%s Avg,",
      "GPRINT:inc_max:MAX:%5.1lf%s Max,",
      "GPRINT:inc_avg:LAST:%5.1lf%s Last",
      "GPRINT:inc_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l",
      "COMMENT:# 接口传输的总字节数\\n"};
  auto octets_call = call_for(recorder, images_ + "/lo_if_octets.png");
  EXPECT_EQ(octets_call.size(), 52u);
  EXPECT_EQ(octets_call, joined(head("if_octets", "Octets/s"), octets));

  const std::string p = dir + "if_packets.rrd";
  std::vector<std::string> packets = {"DEF:tx_min=" + p + ":tx:MIN",
                                      "DEF:tx_avg=" + p + ":tx:AVERAGE",
                                      "DEF:tx_max=" + p + ":tx:MAX",
                                      "DEF:rx_min=" + p + ":rx:MIN",
                                      "DEF:rx_avg=" + p + ":rx:AVERAGE",
                                      "DEF:rx_max=" + p + ":rx:MAX",
                                      "CDEF:overlap=tx_avg,rx_avg,GT,rx_avg,tx_avg,IF",
                                      "CDEF:mytime=tx_avg,TIME,TIME,IF",
                                      "CDEF:sample_len_raw=mytime,PREV(mytime),-",
                                      "CDEF:sample_len=sample_len_raw,UN,0,sample_len_raw,IF",
                                      "CDEF:tx_avg_sample=tx_avg,UN,0,tx_avg,IF,sample_len,*",
                                      "CDEF:tx_avg_sum=PREV,UN,0,PREV,IF,tx_avg_sample,+",
                                      "CDEF:rx_avg_sample=rx_avg,UN,0,rx_avg,IF,sample_len,*",
                                      "CDEF:rx_avg_sum=PREV,UN,0,PREV,IF,rx_avg_sample,+",
                                      "LINE1:rx_avg#0000FF:RX",
                                      "AREA:rx_avg#0000FF80",
                                      "GPRINT:rx_avg:AVERAGE:%5.1lf%s Avg,",
                                      "GPRINT:rx_max:MAX:%5.1lf%s Max,",
                                      "GPRINT:rx_avg:LAST:%5.1lf%s Last",
                                      "GPRINT:rx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
                                      "LINE1:tx_avg#00E000:TX",
                                      "AREA:tx_avg#00E00080",
                                      "GPRINT:tx_avg:AVERAGE:%5.1lf%s Avg,",
                                      "GPRINT:tx_max:MAX:%5.1lf%s Max,",
                                      "GPRINT:tx_avg:LAST:%5.1lf%s Last",
                                      "GPRINT:tx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
                                      "COMMENT:# 接口收发的数据包总数\\n"};
  auto packets_call = call_for(recorder, images_ + "/lo_if_packets.png");
  EXPECT_EQ(packets_call.size(), 45u);
  EXPECT_EQ(packets_call, joined(head("if_packets", "Packets/s"), packets));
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
  EXPECT_EQ(messages(log, kLogger, "INFO"), std::vector<std::string>{"Done"});
}

TEST_F(InterfaceGraphTest, AnInterfaceGoneFromTheHostIsNotDrawnFromItsLeftoverFolder) {
  for (const char* s : kStates) touch(std::string("interface-kmgone0/") + s + ".rrd");
  RecordingRenderer recorder;
  testing::internal::CaptureStderr();
  InterfaceStateGraphGenerator generator(context(recorder));
  auto entries = run_protocol(generator);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::find(generator.interface_list.begin(), generator.interface_list.end(), "kmgone0"),
            generator.interface_list.end());
  EXPECT_TRUE(recorder.calls.empty());
  EXPECT_EQ(log.find("kmgone0"), std::string::npos) << log;
  EXPECT_EQ(entries.size(), generator.interface_list.size() * 4);
}

TEST_F(InterfaceGraphTest, RealLibraryDrawsTheFourGraphsOfLoopback) {
  for (const char* s : kStates) {
    testing_support::create_rrd(host_ + "/interface-lo/" + s + ".rrd", {"rx:DERIVE", "tx:DERIVE"});
  }
  InterfaceStateGraphGenerator generator(context("-1h"));
  for (GraphEntry entry :
       {generator.generate_dropped_graph("lo"), generator.generate_errors_graph("lo"),
        generator.generate_octets_graph("lo"), generator.generate_packets_graph("lo")}) {
    ASSERT_TRUE(entry);
    EXPECT_TRUE(is_png(*entry)) << *entry;
  }
}

}  // namespace
}  // namespace kelmotra
