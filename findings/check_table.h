#pragma once

#include "findings/check_run.h"

namespace kelmotra {

// Runs every check of the table over `input`, in the order of the report's
// sections, each file fetched at most once per consolidation function. Bad data
// never throws: it becomes a warning of the outcome, and the check is left out.
CheckOutcome run_checks(const CheckInput& input);

}  // namespace kelmotra
