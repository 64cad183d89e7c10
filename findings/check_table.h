#pragma once

#include "findings/check_run.h"

namespace kelmotra {

// Runs every check of the table over `input`, in the order of the report's
// sections, each file fetched at most once per consolidation function through
// `source`. Bad data never throws: it becomes a warning of the outcome (a few
// per check), and the check is left out. Once `source` is cancelled, returns
// what the checks found so far.
CheckOutcome run_checks(const CheckInput& input, SeriesSource& source);

}  // namespace kelmotra
