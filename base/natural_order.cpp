/*
 * Orders two names by dropping equal parts from the front of both until a difference decides.
 */
#include "base/natural_order.h"

namespace kelmotra {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The length of the run of digits at the start of `text`.
size_t digit_run(std::string_view text) {
  size_t n = 0;
  while (n < text.size() && is_digit(text[n])) ++n;
  return n;
}

}  // namespace

bool natural_less(std::string_view a, std::string_view b) {
  while (!a.empty() && !b.empty()) {
    const size_t run_a = digit_run(a), run_b = digit_run(b);
    if (run_a > 0 && run_b > 0) {
      std::string_view digits_a = a.substr(0, run_a), digits_b = b.substr(0, run_b);
      while (digits_a.size() > 1 && digits_a.front() == '0') digits_a.remove_prefix(1);
      while (digits_b.size() > 1 && digits_b.front() == '0') digits_b.remove_prefix(1);
      // Without leading zeros the longer run is the larger number, and equal lengths compare as
      // text. Nothing is converted, so no run of digits can overflow.
      if (digits_a.size() != digits_b.size()) return digits_a.size() < digits_b.size();
      if (digits_a != digits_b) return digits_a < digits_b;
      // Equal values such as "7" and "07" are settled here, so different names never tie.
      if (run_a != run_b) return run_a < run_b;
      a.remove_prefix(run_a);
      b.remove_prefix(run_b);
      continue;
    }
    if (a.front() != b.front()) {
      // Unsigned, so bytes from 0x80 up sort after ASCII even where char is signed.
      return static_cast<unsigned char>(a.front()) < static_cast<unsigned char>(b.front());
    }
    a.remove_prefix(1);
    b.remove_prefix(1);
  }
  return a.size() < b.size();
}

}  // namespace kelmotra
