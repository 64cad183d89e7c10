/*
 * Turns a seed and a time into repeatable series: the seed picks lattice values, layered noise and
 * a daily sine make one signal from them, and level scales that into a metric. The returned
 * functions capture plain numbers and keep no state, so times may be asked for in any order and
 * from several threads at once.
 */
#include "tests/testhost/value_models.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace kelmotra::testhost {
namespace {

uint64_t mix(uint64_t x) {
  x ^= x >> 33;
  x *= 0xff51afd7ed558ccdULL;
  x ^= x >> 33;
  x *= 0xc4ceb9fe1a85ec53ULL;
  x ^= x >> 33;
  return x;
}

// A pseudo-random number in [-1, 1] for lattice point k of a seed.
double lattice(uint64_t seed, int64_t k) {
  const uint64_t h = mix(seed ^ mix(static_cast<uint64_t>(k) + 0x9e3779b97f4a7c15ULL));
  // Keeps the top 53 bits, which a double holds exactly: 0 to 2^53 - 1 over 2^52 is [0, 2), less 1
  // is [-1, 1).
  return static_cast<double>(h >> 11) / static_cast<double>(1ULL << 52) - 1.0;
}

// Value noise: lattice points every `period` seconds, joined by cosine easing.
double noise(uint64_t seed, double t, double period) {
  const double x = t / period;
  const double k = std::floor(x);
  const double f = (1.0 - std::cos((x - k) * std::numbers::pi)) / 2.0;
  const auto i = static_cast<int64_t>(k);
  return lattice(seed, i) * (1.0 - f) + lattice(seed, i + 1) * f;
}

}  // namespace

uint64_t hash_text(const std::string& text, uint64_t seed) {
  uint64_t h = 0xcbf29ce484222325ULL ^ mix(seed);
  for (unsigned char c : text) {
    h ^= c;
    h *= 0x100000001b3ULL;
  }
  return mix(h);
}

double wave(uint64_t seed, double t) {
  const double phase = static_cast<double>(seed % 1000) / 1000.0;
  const double daily = std::sin(2.0 * std::numbers::pi * (t / 86400.0 + phase));
  // The weights add up to 1, which keeps the sum in [-1, 1]; seed + 1 and seed + 2 give the layers
  // different lattices.
  return 0.40 * daily + 0.30 * noise(seed, t, 3600.0) + 0.20 * noise(seed + 1, t, 300.0) +
         0.10 * noise(seed + 2, t, 30.0);
}

std::function<double(time_t)> level(uint64_t seed, double base, double spread, double floor) {
  return
      [=](time_t t) { return std::max(floor, base + spread * wave(seed, static_cast<double>(t))); };
}

std::function<double(time_t)> growing(double at_reference, double per_second) {
  constexpr double reference = 1704067200.0;  // 2024-01-01T00:00:00Z
  return [=](time_t t) {
    return std::max(0.0,
                    std::floor(at_reference + per_second * (static_cast<double>(t) - reference)));
  };
}

std::function<double(time_t)> constant(double value) {
  return [=](time_t) { return value; };
}

}  // namespace kelmotra::testhost
