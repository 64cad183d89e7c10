#pragma once

#include <string>
#include <vector>

#include "collectd/host_data_choice.h"
#include "findings/advice.h"
#include "findings/finding.h"
#include "findings/findings_text.h"

namespace kelmotra {

// The words that say whose data the report is of, where the host folder holds
// another host's data (sent to this machine by that host's collectd). For this
// machine's data each is what the report has always said.

// How the cover and the running header name the host: the host folder's name,
// for another host's data followed by the machine that holds them
// ("web1（数据来自 collectd 服务器 vm）"). Plain text: the PDF shows it.
std::string host_title(const HostData& host);

// The findings' first sentence, in Markdown: for another host's data
// "本节评判主机 web1 的数据（数据来自 collectd 服务器 vm）。"; "" for this machine's.
std::string findings_host_sentence(const HostData& host);

// For another host's data, the login and audit records in the findings: one
// paragraph saying they are this machine's and left out of the verdict, then
// one line "- **{level}** {subject}：{text}" per item of `records` (the records'
// own, record_findings), each with its advice under it (advice_line, told
// `facts`), with where each level word is. With `in_overview` (a fleet
// collects them once) the paragraph says they are in the overview's archive,
// not beside the report.
FindingsText machine_records_text(const HostData& host, const std::vector<Finding>& records,
                                  const AdviceFacts& facts = {}, bool in_overview = false);

}  // namespace kelmotra
