#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>

// Plausible, smoothly varying series for generated metric files.
namespace kelmotra::testhost {

// A stable 64-bit hash of `text` mixed with `seed` (FNV-1a, then a final mix).
uint64_t hash_text(const std::string& text, uint64_t seed);

// A smooth pseudo-random signal in [-1, 1] at time t: a daily cycle, an hourly
// drift and short-term noise, different for every seed but fixed for a seed.
double wave(uint64_t seed, double t);

// base + spread * wave, never below `floor`: a metric wandering around a level.
std::function<double(time_t)> level(uint64_t seed, double base, double spread, double floor = 0);

// A whole number that grows by `per_second` and is `at_reference` at the start of
// 2024 (counters that collectd keeps as gauges: power-on time, power cycles).
std::function<double(time_t)> growing(double at_reference, double per_second);

// A fixed value.
std::function<double(time_t)> constant(double value);

}  // namespace kelmotra::testhost
