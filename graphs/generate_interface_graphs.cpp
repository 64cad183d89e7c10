/*
 * Turns the collectd data of each network interface into four rrdtool graphs. Each kind of graph
 * is one InterfaceGraph row that points at a list of element templates, and draw_interface_graph
 * is the single path from a row to an image: it locates the metric file, gives up when that is
 * absent, fills the templates and hands the arguments to the core. The four per-kind methods only
 * choose a row. The constructor fills interface_list, and generate_all_graphs walks it, gathering
 * the results in all_generated_files.
 */
#include "graphs/generate_interface_graphs.h"

#include "graphs/element_template.h"
#include "graphs/graph_sections.h"
#include "graphs/metric_files.h"
#include "sections/section_selection.h"

namespace kelmotra {
namespace {

// Elements 2 to 28 of the dropped and errors graphs (element 1, "COMMENT:\n", ends
// the standard options); the closing comment of the graph follows.
const std::vector<const char*> kCountElements = {
    "DEF:tx_min={file}:tx:MIN",
    "DEF:tx_avg={file}:tx:AVERAGE",
    "DEF:tx_max={file}:tx:MAX",
    "DEF:rx_min={file}:rx:MIN",
    "DEF:rx_avg={file}:rx:AVERAGE",
    "DEF:rx_max={file}:rx:MAX",
    "CDEF:overlap=tx_avg,rx_avg,GT,rx_avg,tx_avg,IF",
    "CDEF:mytime=tx_avg,TIME,TIME,IF",
    "CDEF:sample_len_raw=mytime,PREV(mytime),-",
    "CDEF:sample_len=sample_len_raw,UN,0,sample_len_raw,IF",
    "CDEF:tx_avg_sample=tx_avg,UN,0,tx_avg,IF,sample_len,*",
    "CDEF:tx_avg_sum=PREV,UN,0,PREV,IF,tx_avg_sample,+",
    "CDEF:rx_avg_sample=rx_avg,UN,0,rx_avg,IF,sample_len,*",
    "CDEF:rx_avg_sum=PREV,UN,0,PREV,IF,rx_avg_sample,+",
    "AREA:tx_avg{HalfGreen}",
    "AREA:rx_avg{HalfBlue}",
    "AREA:overlap{HalfBlueGreen}",
    "LINE1:tx_avg{FullGreen}:TX",
    "GPRINT:tx_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:tx_max:MAX:%5.1lf%s Max,",
    "GPRINT:tx_avg:LAST:%5.1lf%s Last",
    "GPRINT:tx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
    "LINE1:rx_avg{FullBlue}:RX",
    "GPRINT:rx_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:rx_max:MAX:%5.1lf%s Max,",
    "GPRINT:rx_avg:LAST:%5.1lf%s Last",
    "GPRINT:rx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
};

// Elements 2 to 34 of the octets graph: rates drawn and printed times 8, totals
// summed from the unscaled rates.
const std::vector<const char*> kOctetsElements = {
    "DEF:out_min_raw={file}:tx:MIN",
    "DEF:out_avg_raw={file}:tx:AVERAGE",
    "DEF:out_max_raw={file}:tx:MAX",
    "DEF:inc_min_raw={file}:rx:MIN",
    "DEF:inc_avg_raw={file}:rx:AVERAGE",
    "DEF:inc_max_raw={file}:rx:MAX",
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
    "AREA:out_avg{HalfGreen}",
    "AREA:inc_avg{HalfBlue}",
    "AREA:overlap{HalfBlueGreen}",
    "LINE1:out_avg{FullGreen}:Outgoing",
    "GPRINT:out_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:out_max:MAX:%5.1lf%s Max,",
    "GPRINT:out_avg:LAST:%5.1lf%s Last",
    "GPRINT:out_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l",
    "LINE1:inc_avg{FullBlue}:Incoming",
    "GPRINT:inc_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:inc_max:MAX:%5.1lf%s Max,",
    "GPRINT:inc_avg:LAST:%5.1lf%s Last",
    "GPRINT:inc_avg_sum:LAST:(ca. %5.1lf%sB Total)\\l",
};

// Elements 2 to 27 of the packets graph: received before sent, each a line and
// a translucent fill of its full colour; overlap defined but not drawn.
const std::vector<const char*> kPacketsElements = {
    "DEF:tx_min={file}:tx:MIN",
    "DEF:tx_avg={file}:tx:AVERAGE",
    "DEF:tx_max={file}:tx:MAX",
    "DEF:rx_min={file}:rx:MIN",
    "DEF:rx_avg={file}:rx:AVERAGE",
    "DEF:rx_max={file}:rx:MAX",
    "CDEF:overlap=tx_avg,rx_avg,GT,rx_avg,tx_avg,IF",
    "CDEF:mytime=tx_avg,TIME,TIME,IF",
    "CDEF:sample_len_raw=mytime,PREV(mytime),-",
    "CDEF:sample_len=sample_len_raw,UN,0,sample_len_raw,IF",
    "CDEF:tx_avg_sample=tx_avg,UN,0,tx_avg,IF,sample_len,*",
    "CDEF:tx_avg_sum=PREV,UN,0,PREV,IF,tx_avg_sample,+",
    "CDEF:rx_avg_sample=rx_avg,UN,0,rx_avg,IF,sample_len,*",
    "CDEF:rx_avg_sum=PREV,UN,0,PREV,IF,rx_avg_sample,+",
    "LINE1:rx_avg{FullBlue}:RX",
    "AREA:rx_avg{FullBlue}80",
    "GPRINT:rx_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:rx_max:MAX:%5.1lf%s Max,",
    "GPRINT:rx_avg:LAST:%5.1lf%s Last",
    "GPRINT:rx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
    "LINE1:tx_avg{FullGreen}:TX",
    "AREA:tx_avg{FullGreen}80",
    "GPRINT:tx_avg:AVERAGE:%5.1lf%s Avg,",
    "GPRINT:tx_max:MAX:%5.1lf%s Max,",
    "GPRINT:tx_avg:LAST:%5.1lf%s Last",
    "GPRINT:tx_avg_sum:LAST:(ca. %4.0lf%s Total)\\l",
};

// A row holds only what differs between the graphs. Its pointers refer to string literals and to
// the namespace-level lists above, so it owns nothing. Those lists are built during dynamic
// initialisation, so no graph may be drawn from a static initialiser in another source file.
struct InterfaceGraph {
  // Stem of the metric file, and also part of the image name and the title: if_errors reads
  // if_errors.rrd in the interface's folder.
  const char* state;
  const char* vertical_label;
  // A complete element with its COMMENT: prefix. It is appended without substitution, so a
  // placeholder written here would stay literal text.
  const char* closing_comment;
  // Order within a list matters: a CDEF must follow the definitions it reads, and later areas
  // paint over earlier ones.
  const std::vector<const char*>* elements;
  const char* shows;  // in the caption
};

// The four graphs of an interface, in drawing order.
// clang-format off
const InterfaceGraph kDropped = {"if_dropped", "Packets/s", "COMMENT:# 丢弃的数据包数量\\n", &kCountElements, "丢包"};
// Shares its list with kDropped, so a change to kCountElements alters both graphs. In that list
// overlap is the smaller of the two rates: with tx 300 and rx 200, GT is true, rx is picked, and
// the blended colour fills up to 200.
const InterfaceGraph kErrors = {"if_errors", "Errors/s", "COMMENT:# 网络接口错误导致的数据包处理失败数量\\n", &kCountElements, "错误"};
// The scaling touches only the drawn rates: a stored rate of 1000 is drawn as 8000, while a
// 10-second sample adds 1000 * 10 = 10000 to the total. The first sample has no predecessor, so
// its length is unknown and counts as 0.
const InterfaceGraph kOctets = {"if_octets", "Octets/s", "COMMENT:# 接口传输的总字节数\\n", &kOctetsElements, "流量"};
// Sent packets are painted last, so their fill lies over that of received packets where the two
// cross.
const InterfaceGraph kPackets = {"if_packets", "Packets/s", "COMMENT:# 接口收发的数据包总数\\n", &kPacketsElements, "数据包"};
// clang-format on

GraphEntry draw_interface_graph(GeneratorCore& core, const std::string& interface,
                                const InterfaceGraph& graph) {
  const std::string state = graph.state;
  // The section prefix is joined directly to the name, so callers pass the bare interface name,
  // such as eth0.
  const std::string file =
      core.metric_path(graph_section(SectionId::Interface).prefix + interface, state + ".rrd");
  const std::string image = core.subject_image_path(interface, state);
  // Returning here keeps rrdtool from being asked to read a missing file.
  if (!core.check_present(state, file)) return std::nullopt;
  std::vector<std::string> args =
      core.standard_args(image, "网口 " + state + " " + interface, graph.vertical_label);
  // The path lands between the colons that separate the fields of a DEF, so it goes through
  // element_path instead of being inserted as it stands.
  append_filled(args, *graph.elements, with_palette({{"file", element_path(file)}}));
  args.push_back(graph.closing_comment);
  return core.draw(args, {graph.shows, "网口", interface});
}

}  // namespace

// Only this machine can be asked for its live interfaces; for another host the names come from
// what its data folder records. The list is a snapshot, so an interface added later is not drawn
// by this object.
InterfaceStateGraphGenerator::InterfaceStateGraphGenerator(const GraphContext& context)
    : core("generate_interface_graphs.InterfaceStateGraphGenerator", context),
      interface_list(
          context.owner == DataOwner::ThisMachine
              ? get_interface_names()
              : recorded_items(graph_section(SectionId::Interface), context.data_folder)) {}

std::vector<std::string> InterfaceStateGraphGenerator::get_interface_names() {
  return live_interface_names();
}

std::vector<std::string> InterfaceStateGraphGenerator::names_with_addresses(
    const struct ifaddrs* addresses) {
  // The namespace qualifier is needed: inside the class the bare name finds this member first, and
  // the call would recurse without end.
  return kelmotra::names_with_addresses(addresses);
}

// Returns a copy of a list that is not cleared between calls: with two interfaces the first call
// returns 8 entries and a second returns 16, the earlier ones first.
std::vector<GraphEntry> InterfaceStateGraphGenerator::generate_all_graphs() {
  for (const std::string& interface : interface_list) generate_graph(interface);
  return all_generated_files;
}

// Empty entries are appended too, so in a first full run interface number i, counted from 0, holds
// positions 4i to 4i+3. Reordering these lines changes which graph each position means.
void InterfaceStateGraphGenerator::generate_graph(const std::string& interface) {
  all_generated_files.push_back(generate_dropped_graph(interface));
  all_generated_files.push_back(generate_errors_graph(interface));
  all_generated_files.push_back(generate_octets_graph(interface));
  all_generated_files.push_back(generate_packets_graph(interface));
}

// Like its three siblings, returns the entry without recording it; only generate_graph adds to
// all_generated_files.
GraphEntry InterfaceStateGraphGenerator::generate_dropped_graph(const std::string& interface) {
  return draw_interface_graph(core, interface, kDropped);
}

GraphEntry InterfaceStateGraphGenerator::generate_errors_graph(const std::string& interface) {
  return draw_interface_graph(core, interface, kErrors);
}

GraphEntry InterfaceStateGraphGenerator::generate_octets_graph(const std::string& interface) {
  return draw_interface_graph(core, interface, kOctets);
}

GraphEntry InterfaceStateGraphGenerator::generate_packets_graph(const std::string& interface) {
  return draw_interface_graph(core, interface, kPackets);
}

}  // namespace kelmotra
