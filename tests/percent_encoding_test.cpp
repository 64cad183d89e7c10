/*
 * Checks that percent_encode_path and percent_decode undo each other over all 256 byte values, and
 * pins how decoding treats malformed escapes, which must come through unchanged.
 */
#include "base/percent_encoding.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmotra {
namespace {

TEST(PercentEncodingTest, DecodingUndoesTheEncodingOfEveryByte) {
  std::string every_byte;
  // The counter is an int because a char could never reach 256, so the loop would not end.
  for (int c = 0; c < 256; ++c) every_byte += static_cast<char>(c);
  const std::string encoded = percent_encode_path(every_byte);
  // What a link destination, an HTML src and a URL all take as it is.
  const std::string safe = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~/%";
  EXPECT_EQ(encoded.find_first_not_of(safe), std::string::npos) << encoded;
  EXPECT_EQ(percent_decode(encoded), every_byte);
  for (const std::string& path : {std::string("images/进程 (1).png"), std::string("50%25/a%b"),
                                  std::string("/w/sda:1+x.png")}) {
    EXPECT_EQ(percent_decode(percent_encode_path(path)), path);
  }
}

TEST(PercentEncodingTest, DecodingTakesOnlyTwoHexDigits) {
  struct Row {
    std::string text;
    std::string decoded;
  };
  // Decoding is one pass from left to right: "%2541" gives "%41" and not "A", and "%%41" keeps its
  // first percent sign yet still decodes the escape after it.
  const std::vector<Row> rows = {
      {"%41", "A"},     {"%4a%4A", "JJ"}, {"%e8%BF%9b", "进"},
      {"a%20b", "a b"}, {"%", "%"},       {"a%", "a%"},
      {"%4", "%4"},     {"ab%2", "ab%2"}, {"%G1", "%G1"},
      {"%1g", "%1g"},   {"%%41", "%A"},   {"%41%", "A%"},
      {"%2541", "%41"}, {"", ""},         {"plain/name.png", "plain/name.png"},
  };
  for (const Row& row : rows) EXPECT_EQ(percent_decode(row.text), row.decoded) << row.text;
}

}  // namespace
}  // namespace kelmotra
