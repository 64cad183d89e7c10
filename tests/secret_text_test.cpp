#include "base/secret_text.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace kelmotra {
namespace {

// `size` digits that differ from their neighbours, so that a piece copied to the
// wrong place or twice shows.
std::string digits(size_t size, size_t first = 0) {
  std::string text;
  for (size_t i = 0; i < size; ++i) text += static_cast<char>('0' + (first + i) % 10);
  return text;
}

// Appending grows the buffer in its own way (the old one is wiped first); the
// text must come out whole across the short-string limit and many growths.
TEST(SecretTextTest, AppendKeepsEveryPiece) {
  struct Row {
    const char* name;
    std::vector<size_t> pieces;
  };
  const Row rows[] = {
      {"short, inside the object", {3, 4}},
      {"just past the short-string limit", {15, 1}},
      {"one piece larger than twice the buffer", {200}},
      {"many growths", {1, 20, 7, 100, 3, 500}},
      {"empty pieces", {0, 5, 0}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    SecretText secret;
    std::string expected;
    for (size_t size : row.pieces) {
      const std::string piece = digits(size, expected.size());
      secret.append(piece);
      expected += piece;
    }
    EXPECT_EQ(secret.view(), expected);
  }
}

// Copies and moves hand the text over whole, for a text inside the object and
// one on the heap; the moved-from one is left empty and usable.
TEST(SecretTextTest, CopiesAndMovesHoldTheText) {
  for (size_t size : {size_t{9}, size_t{300}}) {
    SCOPED_TRACE(size);
    const std::string text = digits(size);
    SecretText original(text);

    SecretText copy(original);
    EXPECT_EQ(copy.view(), text);
    EXPECT_EQ(original.view(), text);

    SecretText assigned(digits(1000, 5));  // a longer text is replaced, not kept
    assigned = original;
    EXPECT_EQ(assigned.view(), text);
    const SecretText& same = assigned;
    assigned = same;
    EXPECT_EQ(assigned.view(), text);

    SecretText moved(std::move(copy));
    EXPECT_EQ(moved.view(), text);
    EXPECT_TRUE(copy.empty());  // NOLINT(bugprone-use-after-move): left empty on purpose

    SecretText move_assigned(digits(2));
    move_assigned = std::move(moved);
    EXPECT_EQ(move_assigned.view(), text);
    EXPECT_TRUE(moved.empty());  // NOLINT(bugprone-use-after-move)
    moved.append("12");          // NOLINT(clang-analyzer-cplusplus.Move): emptied, still usable
    EXPECT_EQ(moved.view(), "12");
  }
}

TEST(SecretTextTest, WipeEmptiesAndLeavesItUsable) {
  SecretText secret(digits(40));
  secret.wipe();
  EXPECT_TRUE(secret.empty());
  secret.append("0123");
  EXPECT_TRUE(secret == "0123");

  std::string text = digits(40);
  wipe_text(text);
  EXPECT_EQ(text, "");
}

}  // namespace
}  // namespace kelmotra
