#pragma once

#include "findings/check_run.h"

namespace kelmotra {

// Runs every check of the table over `input`, in the order of the report's
// sections, each file fetched at most once per consolidation function through
// `source`. Bad data never throws: it becomes a warning of the outcome (a few
// per check), and the check is left out. Once `source` is cancelled, returns
// what the checks found so far.
//
// Unless `last_period` is Left, the checks of the resource table run once
// more over the period of the same length just before, and each of its rows
// gets its figure there (Finding::previous).
enum class LastPeriod { Compared, Left };
CheckOutcome run_checks(const CheckInput& input, SeriesSource& source,
                        LastPeriod last_period = LastPeriod::Compared);

}  // namespace kelmotra
