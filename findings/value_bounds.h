#pragma once

#include <optional>
#include <string>

#include "findings/check_run.h"

namespace kelmotra {

// What a recorded quantity can be; a value outside is no reading at all.
// Counts stay exact as doubles up to 2⁵³; byte sizes and the kernel's maxima
// reach 2⁶³ (its "unlimited").
inline constexpr double kCountBound = 9007199254740992.0;    // 2⁵³
inline constexpr double kSizeBound = 9223372036854775808.0;  // 2⁶³
inline constexpr double kLowestCelsius = -100;
inline constexpr double kHighestCelsius = 200;

// The first known value of `c` outside [low, high] by more than a rounding
// (a billionth of the bound); nullopt when every one is inside.
std::optional<double> value_outside(const Column& c, double low, double high);

// The 无数据 item for an impossible value: "记录的数值无法判断：{file} 中有 {value}",
// the value in scientific form.
void add_impossible(CheckRun& run, std::string subject, const std::string& relative, double value,
                    std::optional<SectionId> section);

// "{file} 中有 {value}", the reason add_impossible gives.
std::string impossible_reason(const std::string& relative, double value);

}  // namespace kelmotra
