#include "base/natural_order.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmotra {
namespace {

// Each row: a before b, and never b before a.
TEST(NaturalOrderTest, NumbersCompareByValue) {
  struct Row {
    std::string a, b;
  };
  const std::vector<Row> rows = {
      {"worker-2", "worker-10"},  // the run's value, not its first digit
      {"cpu-9", "cpu-10"},
      {"2", "10"},
      {"a7", "a07"},      // equal value: fewer leading zeros first
      {"x2y1", "x2y10"},  // a later run decides when the first ties
      {"worker", "worker-1"},
      {"a1", "b0"},  // letters decide before a later number
      {"eth1", "eth1\xff"},
      {"9", "a"},  // digits stand before letters, as bytes
  };
  for (const Row& row : rows) {
    EXPECT_TRUE(natural_less(row.a, row.b)) << row.a << " < " << row.b;
    EXPECT_FALSE(natural_less(row.b, row.a)) << row.b << " < " << row.a;
  }
  EXPECT_FALSE(natural_less("same-3", "same-3"));
}

}  // namespace
}  // namespace kelmotra
