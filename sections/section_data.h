#pragma once

#include <cstddef>
#include <span>

namespace kelmotra {

// What a graph section is, as data; the table of the sections, each with the
// run of its generator, is graphs/graph_sections.h.

// The report's graph sections, in report order.
enum class SectionId : unsigned char {
  Cpu,
  Temperature,
  Load,
  Disk,
  Smart,
  Memory,
  Interface,
  BuddyInfo,
  Conntrack,
  FileSystem,
  HugePages,
  Ipc,
  FileHandles,
  Processes,
};

// How a section chooses the folders of the host folder it draws from.
enum class FolderRule : unsigned char {
  Fixed,  // the folders its files name, always
  // The next three draw this machine's items when the host folder is this
  // machine's, and the folder's own when it holds another host's data:
  LiveProcessors,   // "cpu-N" for every processor online (another host's: every cpu-N with data)
  LiveDisks,        // "disk-{name}" for every name in /dev (another host's: every disk-{name}
                    // folder) the disk name rule admits
  LiveInterfaces,   // "interface-{name}" for every interface of this machine with an address
                    // (another host's: every interface-{name} folder)
  AdmittedDisks,    // the "smart-{name}" folders whose disk name the SMART rule admits
  PrefixedFolders,  // every folder "{prefix}…" of the host folder
  PrefixedEntries,  // every entry "{prefix}…" of the host folder, of whatever kind
};

// One graph section: its heading as the report writes it, the collectd plugin
// that records its files, and what it draws. For FolderRule::Fixed `files` are
// relative to the host folder ("load/load.rrd"); otherwise they are the names
// read inside each folder the rule selects, whose names are "{prefix}{item}".
struct GraphSection {
  SectionId id;
  const char* heading;
  const char* plugin;
  FolderRule rule;
  const char* prefix;  // "" for FolderRule::Fixed
  std::span<const char* const> files;
  const char* shown;  // what it draws, as a reader is told: "disk-*/disk_*.rrd"
};

}  // namespace kelmotra
