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
std::vector<DrawnImage> run_generator(const GraphContext& graphs, const std::string&) {
  return run_section<G>(graphs);
}

// The login and audit records of the report's period, saved in the work folder.
std::vector<DrawnImage> collect_records(const GraphContext& graphs, const std::string& work_path) {
  ExternalDeviceRecord(work_path, graphs.window.start).Record();
  return {};
}

}  // namespace

const std::vector<ReportSection>& report_sections() {
  // A new graph family plugs in here: its heading and run_generator<ItsGenerator>.
  // The records are collected before the process section, as they always were.
  static const std::vector<ReportSection> sections = {
      {"CPU利用率", &run_generator<CpusGraphGenerator>},
      {"CPU温度", &run_generator<CputempGraphGenerator>},
      {"系统平均负载", &run_generator<LoadStateGraphGenerator>},
      {"系统磁盘监控", &run_generator<DiskGraphGenerator>},
      {"磁盘Smart监控", &run_generator<SmartGraphGenerator>},
      {"系统内存监控", &run_generator<MemoryStateGraphGenerator>},
      {"系统网口监控", &run_generator<InterfaceStateGraphGenerator>},
      {"系统内存分配情况的历史数据", &run_generator<BuddyInfoStateGraphGenerator>},
      {"系统上的连接跟踪信息", &run_generator<ConntrackStateGraphGenerator>},
      {"文件系统的使用信息", &run_generator<DfGraphGenerator>},
      {"大页内存使用信息", &run_generator<HugePageGraphGenerator>},
      {"IPC 使用信息", &run_generator<IPCGraphGenerator>},
      {"文件句柄使用信息", &run_generator<FhcountGraphGenerator>},
      {nullptr, &collect_records},
      {"用户进程监控", &run_generator<ProcessesGraphGenerator>},
  };
  return sections;
}

}  // namespace kelmotra
