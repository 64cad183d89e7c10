#include "workers/wire_protocol.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "base/unique_fd.h"

namespace kelmotra {
namespace {

// A 4-byte length as the wire carries it.
std::string length_bytes(uint32_t length) {
  std::string bytes(4, '\0');
  std::memcpy(bytes.data(), &length, 4);
  return bytes;
}

// The most memory this process has had resident, in kB (VmHWM).
long peak_resident_kb() {
  std::ifstream in("/proc/self/status");
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

// Starts the peak over from what is resident now; false when the kernel refuses.
bool reset_peak_resident() {
  std::ofstream out("/proc/self/clear_refs");
  out << "5";
  out.flush();
  return static_cast<bool>(out);
}

struct FrameCase {
  const char* what;
  std::string bytes;  // everything the other end sends before it closes
  bool accepted;
  std::vector<std::string> texts;  // what an accepted frame holds
};

// What reaches the reader is whatever the other end wrote: a damaged or hostile
// frame must end in a refusal, without a crash and without allocating what the
// frame merely announces.
TEST(WireProtocolTest, MalformedFramesAreRefusedWithoutAllocatingTheirAnnouncedSize) {
  const std::vector<FrameCase> cases = {
      {"a request",
       encode_frame({"/work", "images/a.png", "--start", ""}),
       true,
       {"/work", "images/a.png", "--start", ""}},
      {"an empty list", encode_frame({}), true, {}},
      {"nothing before the end", "", false, {}},
      {"a cut size", std::string("\x08\x00", 2), false, {}},
      {"a size above the maximum", length_bytes(kMaxFrameBytes + 1) + length_bytes(0), false, {}},
      {"the largest size there is", length_bytes(UINT32_MAX) + length_bytes(0), false, {}},
      {"a body shorter than its size",
       length_bytes(kMaxFrameBytes) + length_bytes(1) + length_bytes(2) + "ab",
       false,
       {}},
      {"a count above the texts present",
       length_bytes(8) + length_bytes(3) + length_bytes(0),
       false,
       {}},
      {"a count no body could hold", length_bytes(4) + length_bytes(UINT32_MAX), false, {}},
      {"a text running past the body",
       length_bytes(8) + length_bytes(1) + length_bytes(100),
       false,
       {}},
      {"a cut text length", length_bytes(6) + length_bytes(1) + std::string(2, '\0'), false, {}},
      {"bytes after the last text",
       length_bytes(9) + length_bytes(1) + length_bytes(0) + "x",
       false,
       {}},
  };
  for (const FrameCase& row : cases) {
    SCOPED_TRACE(row.what);
    int ends[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    UniqueFd reader(ends[0]);
    UniqueFd writer(ends[1]);
    ASSERT_EQ(::write(writer.get(), row.bytes.data(), row.bytes.size()),
              static_cast<ssize_t>(row.bytes.size()));
    writer.reset();

    const bool measured = reset_peak_resident();
    const long before = peak_resident_kb();
    std::vector<std::string> texts = {"left from before"};
    const bool accepted = receive_texts(reader.get(), texts);
    EXPECT_EQ(accepted, row.accepted);
    if (row.accepted) {
      EXPECT_EQ(texts, row.texts);
    }
    // At most one maximal frame, never the gigabytes a size field can announce.
    if (measured) {
      EXPECT_LT(peak_resident_kb() - before, 8 * 1024);
    }
  }
}

TEST(WireProtocolTest, AFrameAfterAFrameArrivesWhole) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
  UniqueFd reader(ends[0]);
  UniqueFd writer(ends[1]);
  const std::vector<std::string> first = {"failed", std::string(200000, 'm')};
  const std::vector<std::string> second = {"ok"};
  // Larger than the socket's buffer, so both ends go in parts.
  bool sent = false;
  std::thread sender(
      [&] { sent = send_texts(writer.get(), first) && send_texts(writer.get(), second); });
  std::vector<std::string> texts;
  const bool got_first = receive_texts(reader.get(), texts);
  EXPECT_EQ(texts, first);
  const bool got_second = receive_texts(reader.get(), texts);
  EXPECT_EQ(texts, second);
  sender.join();
  EXPECT_TRUE(sent && got_first && got_second);
  writer.reset();
  EXPECT_FALSE(receive_texts(reader.get(), texts)) << "the stream ended";
}

}  // namespace
}  // namespace kelmotra
