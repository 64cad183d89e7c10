#pragma once

#include <vector>

#include "findings/finding.h"
#include "records/generate_external_device_record.h"

namespace kelmotra {

// The findings of the records step: one 无数据 item for the operation records
// when there is no audit log (naming a missing sudo) or auditd does not run, one for the login
// history when `last` printed none. Nothing when both could be read.
std::vector<Finding> record_findings(const RecordsFound& found);

}  // namespace kelmotra
