/*
 * Words the report's statements about whose data it shows. Each public function tests the owner
 * first and returns the plain name or nothing for this machine's data, so generate_report can call
 * them without a test of its own.
 */
#include "report/host_owner_text.h"

#include "findings/figure_text.h"

namespace kelmotra {
namespace {

// "数据来自 collectd 服务器 vm", for the machine's name as the text shows it.
std::string held_by(const std::string& machine) { return "数据来自 collectd 服务器 " + machine; }

}  // namespace

std::string host_title(const HostData& host) {
  if (host.owner == DataOwner::ThisMachine) return host.host;
  return host.host + "（" + held_by(host.machine) + "）";
}

std::string findings_host_sentence(const HostData& host) {
  if (host.owner == DataOwner::ThisMachine) return "";
  return "本节评判主机 " + shown_name(host.host) + " 的数据（" + held_by(shown_name(host.machine)) +
         "）。";
}

// The marks' offsets count from the start of this text; write_findings adds the length of what
// precedes it when appending.
FindingsText machine_records_text(const HostData& host, const std::vector<Finding>& records,
                                  const AdviceFacts& facts, bool in_overview) {
  FindingsText out;
  if (host.owner == DataOwner::ThisMachine) return out;
  const std::string files =
      in_overview ? "总览归档 overview/kelmotra.zip 中的 usercmd.csv、useCmdSummary.txt、"
                    "usercount.txt"
                  : "usercmd.csv、useCmdSummary.txt、usercount.txt、device.txt";
  // The sentence ends in a colon when items follow and in a full stop when `records` is empty.
  out.markdown = files + " 是本机（" + shown_name(host.machine) + "）的登录与操作记录，不是 " +
                 shown_name(host.host) + " 的，不计入以上结论" + (records.empty() ? "。" : "：") +
                 "\n\n";
  for (const Finding& f : records) append_item(out, f, facts);
  if (!records.empty()) out.markdown += "\n";
  return out;
}

}  // namespace kelmotra
