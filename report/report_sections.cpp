#include "report/report_sections.h"

#include "graphs/generate_buddyinfo_graphs.h"
#include "graphs/generate_conntrack_graphs.h"
#include "graphs/generate_cpus_graphs.h"
#include "graphs/generate_df_graphs.h"
#include "graphs/generate_disk_graphs.h"
#include "graphs/generate_fhcount_graphs.h"
#include "graphs/generate_hugepages_graphs.h"
#include "graphs/generate_interface_graphs.h"
#include "graphs/generate_ipc_graphs.h"
#include "graphs/generate_load_graphs.h"
#include "graphs/generate_memory_graphs.h"
#include "graphs/generate_processes_graphs.h"
#include "graphs/generate_sensors_graphs.h"
#include "graphs/generate_smart_graphs.h"
#include "records/generate_external_device_record.h"

namespace kelmotra {
namespace {

// A graph section: generator G run with the section protocol.
template <class G>
StepResult run_generator(const GraphContext& graphs, const std::string&) {
  return {run_section<G>(graphs), std::nullopt};
}

// The login and audit records of the report's period, saved in the work folder.
StepResult collect_records(const GraphContext& graphs, const std::string& work_path) {
  return {{}, ExternalDeviceRecord(work_path, graphs.window.start).Record()};
}

}  // namespace

const std::vector<ReportSection>& report_sections() {
  // A new graph family plugs in here: its row of the section table and
  // run_generator<ItsGenerator>, in the table's order. The records are collected
  // before the process section, as they always were.
  static const std::vector<ReportSection> sections = {
      {&graph_section(SectionId::Cpu), &run_generator<CpusGraphGenerator>},
      {&graph_section(SectionId::Temperature), &run_generator<CputempGraphGenerator>},
      {&graph_section(SectionId::Load), &run_generator<LoadStateGraphGenerator>},
      {&graph_section(SectionId::Disk), &run_generator<DiskGraphGenerator>},
      {&graph_section(SectionId::Smart), &run_generator<SmartGraphGenerator>},
      {&graph_section(SectionId::Memory), &run_generator<MemoryStateGraphGenerator>},
      {&graph_section(SectionId::Interface), &run_generator<InterfaceStateGraphGenerator>},
      {&graph_section(SectionId::BuddyInfo), &run_generator<BuddyInfoStateGraphGenerator>},
      {&graph_section(SectionId::Conntrack), &run_generator<ConntrackStateGraphGenerator>},
      {&graph_section(SectionId::FileSystem), &run_generator<DfGraphGenerator>},
      {&graph_section(SectionId::HugePages), &run_generator<HugePageGraphGenerator>},
      {&graph_section(SectionId::Ipc), &run_generator<IPCGraphGenerator>},
      {&graph_section(SectionId::FileHandles), &run_generator<FhcountGraphGenerator>},
      {nullptr, &collect_records},
      {&graph_section(SectionId::Processes), &run_generator<ProcessesGraphGenerator>},
  };
  return sections;
}

}  // namespace kelmotra
