#include "base/png_data.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pdf_tools.h"

namespace kelmotra {
namespace {

using testing_support::big_endian_bytes;
using testing_support::deflated;
using testing_support::png_chunk;

constexpr std::uint32_t kWidth = 20;
constexpr std::uint32_t kHeight = 10;

// Grey rows of kWidth pixels, `count` of them, each led by filter byte `filter`.
std::string grey_rows(std::uint32_t count, char filter = 1) {
  std::string rows;
  for (std::uint32_t y = 0; y < count; ++y) {
    rows += filter;
    for (std::uint32_t x = 0; x < kWidth; ++x) rows += static_cast<char>(x * 7 + y * 13);
  }
  return rows;
}

// An 8-bit grey PNG of kWidth x kHeight whose image data are `idat`, split into
// IDAT chunks at `cuts` (offsets into `idat`, ascending).
std::string grey_png(const std::string& idat, const std::vector<size_t>& cuts = {}) {
  std::string header = big_endian_bytes(kWidth) + big_endian_bytes(kHeight);
  header += {8, 0, 0, 0, 0};
  std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + png_chunk("IHDR", header);
  size_t from = 0;
  for (const size_t cut : cuts) {
    png += png_chunk("IDAT", idat.substr(from, cut - from));
    from = cut;
  }
  return png + png_chunk("IDAT", idat.substr(from)) + png_chunk("IEND", "");
}

// Image data are judged alike whether they are inflated whole or through the
// stream (a limit of 0 bytes leaves only the stream), and a fault found whole is
// named by the stream's reason.
TEST(PngDataTest, WholeAndStreamedChecksAgree) {
  const std::string sound = deflated(grey_rows(kHeight));
  std::string wrong_checksum = sound;
  wrong_checksum.back() ^= 0x55;
  struct Row {
    std::string name;
    std::string png;
    std::string reason;  // "" when sound, else a part of the reason
  };
  const std::vector<Row> rows = {
      {"sound", grey_png(sound), ""},
      {"sound, over three IDAT chunks, one empty", grey_png(sound, {5, 5, 40}), ""},
      {"not zlib", grey_png("no zlib stream here"), "no sound zlib stream"},
      {"zlib stream cut", grey_png(sound.substr(0, sound.size() - 6)), "end early"},
      {"checksum wrong", grey_png(wrong_checksum), "no sound zlib stream"},
      {"one row fewer", grey_png(deflated(grey_rows(kHeight - 1))), "inflate to 189 bytes"},
      {"one row more", grey_png(deflated(grey_rows(kHeight + 1))), "more than the 210 bytes"},
      {"1000:1 bomb", grey_png(deflated(std::string(210000, '\0'))), "more than the 210 bytes"},
      {"filter type 5", grey_png(deflated(grey_rows(kHeight, 5))), "row 0 has filter type 5"},
      {"bytes after the stream", grey_png(sound + "tail"), "after their zlib stream ends"},
      {"a second stream in the next chunk", grey_png(sound + sound, {sound.size()}),
       "after their zlib stream ends"},
  };
  for (const Row& row : rows) {
    for (const std::uint64_t limit : {kWholeInflateBytes, std::uint64_t{0}}) {
      SCOPED_TRACE(row.name + (limit == 0 ? " (streamed)" : " (whole first)"));
      PngLayout layout;
      const std::string fault = check_png_data(row.png, layout, limit);
      EXPECT_EQ(layout.width, kWidth);
      if (row.reason.empty()) {
        EXPECT_EQ(fault, "");
      } else {
        EXPECT_NE(fault.find(row.reason), std::string::npos) << fault;
      }
    }
  }
}

}  // namespace
}  // namespace kelmotra
