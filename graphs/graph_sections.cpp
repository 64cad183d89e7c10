/*
 * Holds the fixed table that ties a report section's id to its heading, folder rule, metric file
 * names and the function that runs its generator. The file name arrays come first because the rows
 * refer to them. A row's position doubles as its id, which two compile-time checks enforce, so
 * graph_section can index the table directly while graph_sections hands out the whole of it in
 * report order.
 */
#include "graphs/graph_sections.h"

#include <iterator>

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

namespace kelmotra {
namespace {

// Bare names, because the folder varies: the row's prefix "cpu-" stands for folders such as cpu-0,
// giving cpu-0/cpu-idle.rrd. Sections with the Fixed rule have an empty prefix instead and write
// the folder into the name.
constexpr const char* kCpuFiles[] = {
    "cpu-idle.rrd",   "cpu-interrupt.rrd", "cpu-nice.rrd", "cpu-softirq.rrd",
    "cpu-system.rrd", "cpu-user.rrd",      "cpu-wait.rrd",
};
constexpr const char* kTemperatureFiles[] = {"sensors-coretemp-isa-0000/temperature-temp1.rrd"};
constexpr const char* kLoadFiles[] = {"load/load.rrd"};
// Looked for inside a folder that starts with "disk-", so the names carry no folder of their own.
constexpr const char* kDiskFiles[] = {
    "disk_merged.rrd", "disk_io_time.rrd", "disk_octets.rrd", "disk_ops.rrd", "disk_time.rrd",
};
// Both kinds of disk: the attributes, then a SATA or IDE disk's overall files,
// then an NVMe disk's.
constexpr const char* kSmartFiles[] = {
    "smart_attribute-available-reserved-space.rrd",
    "smart_attribute-power-on-hours.rrd",
    "smart_attribute-reallocated-sector-count.rrd",
    "smart_attribute-temperature-celsius-2.rrd",
    "smart_attribute-total-lbas-read.rrd",
    "smart_attribute-total-lbas-written.rrd",
    "smart_badsectors.rrd",
    "smart_powercycles.rrd",
    "smart_poweron.rrd",
    "smart_temperature.rrd",
    "nvme_badsectors.rrd",
    "nvme_power_cycles.rrd",
    "nvme_power_on_hours.rrd",
    "nvme_temperature.rrd",
};
// The folder is part of these names, since the row is Fixed and has no prefix to supply it.
constexpr const char* kMemoryFiles[] = {
    "memory/memory-used.rrd",
    "memory/memory-buffered.rrd",
    "memory/memory-cached.rrd",
    "memory/memory-free.rrd",
};
// Bare names again, completed by a folder starting with "interface-".
constexpr const char* kInterfaceFiles[] = {
    "if_dropped.rrd",
    "if_errors.rrd",
    "if_octets.rrd",
    "if_packets.rrd",
};
// Eleven block sizes, doubling from 4KB to 4096KB (4 x 2^10), of the one folder
// buddyinfo-Node0_Normal; data of other nodes or zones is not named here.
constexpr const char* kBuddyInfoFiles[] = {
    "buddyinfo-Node0_Normal/freepages-4KB.rrd",    "buddyinfo-Node0_Normal/freepages-8KB.rrd",
    "buddyinfo-Node0_Normal/freepages-16KB.rrd",   "buddyinfo-Node0_Normal/freepages-32KB.rrd",
    "buddyinfo-Node0_Normal/freepages-64KB.rrd",   "buddyinfo-Node0_Normal/freepages-128KB.rrd",
    "buddyinfo-Node0_Normal/freepages-256KB.rrd",  "buddyinfo-Node0_Normal/freepages-512KB.rrd",
    "buddyinfo-Node0_Normal/freepages-1024KB.rrd", "buddyinfo-Node0_Normal/freepages-2048KB.rrd",
    "buddyinfo-Node0_Normal/freepages-4096KB.rrd",
};
constexpr const char* kConntrackFiles[] = {
    "conntrack/conntrack-max.rrd",
    "conntrack/conntrack.rrd",
    "conntrack/percent-used.rrd",
};
// Two file systems are named outright, with a free and a used file for both; a further df folder
// would need its own pair here.
constexpr const char* kFileSystemFiles[] = {
    "df-boot/df_complex-free.rrd",
    "df-boot/df_complex-used.rrd",
    "df-root/df_complex-free.rrd",
    "df-root/df_complex-used.rrd",
};
// Shared by the folders that start with "hugepages-", so a folder's free and used files are named
// without it.
constexpr const char* kHugePageFiles[] = {"vmpage_number-free.rrd", "vmpage_number-used.rrd"};
// One section fed from three folders: four files of ipc-shm, three of ipc-msg and two of ipc-sem,
// which is why the names must include the folder.
constexpr const char* kIpcFiles[] = {
    "ipc-shm/bytes-rss.rrd",   "ipc-shm/bytes-swapped.rrd", "ipc-shm/bytes-total.rrd",
    "ipc-shm/segments.rrd",    "ipc-msg/count-headers.rrd", "ipc-msg/count-queues.rrd",
    "ipc-msg/count-space.rrd", "ipc-sem/count-arrays.rrd",  "ipc-sem/count-total.rrd",
};
constexpr const char* kFileHandleFiles[] = {
    "fhcount/file_handles-unused.rrd",
    "fhcount/file_handles-used.rrd",
};
// Completed by an entry that starts with "processes-", for example processes-nginx/ps_rss.rrd.
constexpr const char* kProcessFiles[] = {
    "ps_count.rrd",
    "ps_cputime.rrd",
    "ps_pagefaults.rrd",
    "ps_rss.rrd",
};

using enum FolderRule;

// A new graph section is one row here, in report order: its data and the run
// of its generator.
constexpr SectionRow kSections[] = {
    {{SectionId::Cpu, "CPU利用率", "cpu", LiveProcessors, "cpu-", kCpuFiles, "cpu-N/cpu-*.rrd"},
     &run_section<CpusGraphGenerator>},
    {{SectionId::Temperature, "CPU温度", "sensors", Fixed, "", kTemperatureFiles,
      "sensors-coretemp-isa-0000/temperature-temp1.rrd"},
     &run_section<CputempGraphGenerator>},
    {{SectionId::Load, "系统平均负载", "load", Fixed, "", kLoadFiles, "load/load.rrd"},
     &run_section<LoadStateGraphGenerator>},
    {{SectionId::Disk, "系统磁盘监控", "disk", LiveDisks, "disk-", kDiskFiles, "disk-*/disk_*.rrd"},
     &run_section<DiskGraphGenerator>},
    {{SectionId::Smart, "磁盘Smart监控", "smart", AdmittedDisks, "smart-", kSmartFiles,
      "smart-*/smart_*.rrd"},
     &run_section<SmartGraphGenerator>},
    {{SectionId::Memory, "系统内存监控", "memory", Fixed, "", kMemoryFiles, "memory/memory-*.rrd"},
     &run_section<MemoryStateGraphGenerator>},
    {{SectionId::Interface, "系统网口监控", "interface", LiveInterfaces, "interface-",
      kInterfaceFiles, "interface-*/if_*.rrd"},
     &run_section<InterfaceStateGraphGenerator>},
    {{SectionId::BuddyInfo, "系统内存分配情况的历史数据", "buddyinfo", Fixed, "", kBuddyInfoFiles,
      "buddyinfo-Node0_Normal/freepages-*.rrd"},
     &run_section<BuddyInfoStateGraphGenerator>},
    {{SectionId::Conntrack, "系统上的连接跟踪信息", "conntrack", Fixed, "", kConntrackFiles,
      "conntrack/conntrack*.rrd"},
     &run_section<ConntrackStateGraphGenerator>},
    {{SectionId::FileSystem, "文件系统的使用信息", "df", Fixed, "", kFileSystemFiles,
      "df-root、df-boot/df_complex-*.rrd"},
     &run_section<DfGraphGenerator>},
    {{SectionId::HugePages, "大页内存使用信息", "hugepages", PrefixedFolders, "hugepages-",
      kHugePageFiles, "hugepages-*/vmpage_number-*.rrd"},
     &run_section<HugePageGraphGenerator>},
    {{SectionId::Ipc, "IPC 使用信息", "ipc", Fixed, "", kIpcFiles,
      "ipc-shm、ipc-msg、ipc-sem 中的文件"},
     &run_section<IPCGraphGenerator>},
    {{SectionId::FileHandles, "文件句柄使用信息", "fhcount", Fixed, "", kFileHandleFiles,
      "fhcount/file_handles-*.rrd"},
     &run_section<FhcountGraphGenerator>},
    {{SectionId::Processes, "用户进程监控", "processes", PrefixedEntries, "processes-",
      kProcessFiles, "processes-*/ps_*.rrd"},
     &run_section<ProcessesGraphGenerator>},
};

// Evaluated at compile time to prove that an id can serve as an index. If the Disk and Smart rows
// changed places, row 3 would hold id 4 and the result would be false, which stops the build
// below.
constexpr bool rows_in_id_order() {
  for (size_t i = 0; i < std::size(kSections); ++i) {
    if (static_cast<size_t>(kSections[i].section.id) != i) return false;
  }
  return true;
}
// graph_section depends on this: with rows out of order it would return another section's data
// without any error.
static_assert(rows_in_id_order(), "row i of the section table must have id i");
// Catches what the order check cannot: a table that lacks its last rows is still in order. It
// counts from Processes, the last id, at 13 + 1 = 14 rows, so an id added after Processes has to
// take its place in this expression.
static_assert(std::size(kSections) == static_cast<size_t>(SectionId::Processes) + 1,
              "one row per section id");

}  // namespace

// The span views a table with static storage, so it stays valid for the whole run and nothing is
// copied.
std::span<const SectionRow> graph_sections() { return kSections; }

// There is no range check: `id` must be one of the named section ids, since a number cast to
// SectionId from beyond the table would read past its end. The reference points into the static
// table and may be kept.
const GraphSection& graph_section(SectionId id) {
  return kSections[static_cast<size_t>(id)].section;
}

}  // namespace kelmotra
