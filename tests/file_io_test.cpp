/*
 * Checks the descriptor-level read and write helpers and the owning descriptor handle against real
 * files, pipes and folders. Position-dependent text exposes lost or repeated bytes, and the pipe
 * tests put reader and writer on separate threads to force partial transfers and blocking. The
 * remaining tests pin the exact failure messages and what the handle does to errno when it closes.
 */
#include "base/file_io.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/failure.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

using testing_support::TempFolder;
using testing_support::write_bytes;

// `size` bytes that differ from one position to the next, so that a lost or
// repeated piece shows.
std::string pattern(size_t size) {
  // Neighbours are 7 letters apart, giving a, h, o from position 0. That alone would repeat every
  // 26 bytes, so i / 251 adds one more letter of shift every 251 positions: position 250 is i, and
  // 251 is q rather than p.
  std::string text(size, '\0');
  for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return text;
}

// Both ends of a new pipe.
struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) throw std::runtime_error("pipe2 failed");
    read_end = UniqueFd(fds[0]);
    write_end = UniqueFd(fds[1]);
  }
};

// The fixed text for a step that throws nothing lets a table row expect success the same way it
// expects a message. Exceptions other than Failure pass through to the test framework.
std::string failure_text(const std::function<void()>& step) {
  try {
    step();
  } catch (const Failure& e) {
    return e.what();
  }
  return "(no failure)";
}

TEST(FileIoTest, ReadAllStopsAtTheEndOrTheLimitAndLeavesTheRest) {
  constexpr size_t kChunk = size_t{64} * 1024;  // what one pass asks for
  struct Row {
    size_t size;
    size_t limit;
    size_t expected;
  };
  // The sizes sit on and just beside the limit and the 64 KiB chunk, where an off-by-one would
  // show. With 131075 bytes and a limit of 65537, the first read must end one byte into the second
  // chunk.
  const std::vector<Row> rows = {
      {0, 10, 0},
      {5, 10, 5},
      {10, 10, 10},
      {11, 10, 10},
      {5, 0, 0},
      {kChunk, kChunk + 1, kChunk},
      {2 * kChunk + 3, kToTheEnd, 2 * kChunk + 3},
      {2 * kChunk + 3, kChunk, kChunk},
      {2 * kChunk + 3, kChunk + 1, kChunk + 1},
      {2 * kChunk + 3, 2 * kChunk + 2, 2 * kChunk + 2},
  };
  TempFolder folder("file-io");
  for (const Row& row : rows) {
    const std::string text = pattern(row.size);
    write_bytes(folder / "f", text);
    const UniqueFd fd(::open((folder / "f").c_str(), O_RDONLY | O_CLOEXEC));
    ASSERT_GE(fd.get(), 0);
    const std::string shown =
        std::to_string(row.size) + " bytes, limit " + std::to_string(row.limit);
    EXPECT_EQ(read_all(fd.get(), row.limit, "f"), text.substr(0, row.expected)) << shown;
    // Reading on from the same descriptor shows that the first call consumed nothing beyond its
    // limit: for 11 bytes and a limit of 10, exactly one byte must remain.
    EXPECT_EQ(read_all(fd.get(), kToTheEnd, "f"), text.substr(row.expected)) << shown;
  }
}

TEST(FileIoTest, PiecesThroughAPipeArriveWhole) {
  {
    // Short pieces with pauses between them, less than the pipe holds, so that
    // the writer never waits for the reader.
    const std::string text = pattern(13000);
    Pipe pipe;
    std::thread writer([&pipe, &text] {
      const std::string_view all(text);
      // Sends three pieces of 1000 bytes, then the remaining 10000, so a short read must not be
      // taken for the end.
      for (size_t at = 0; at < 3000; at += 1000) {
        EXPECT_EQ(write_all_or_errno(pipe.write_end.get(), all.substr(at, 1000)), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
      EXPECT_EQ(write_all_or_errno(pipe.write_end.get(), all.substr(3000)), 0);
      // The reader sees the end only once the write end is closed. Without this, read_all below
      // would wait for ever and the join would never be reached.
      pipe.write_end.reset();
    });
    const std::string got = read_all(pipe.read_end.get(), kToTheEnd, "pipe");
    writer.join();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
  }
  {
    // Far more than the pipe holds, in one call.
    const std::string text = pattern(size_t{1} << 20);
    // 1 MiB cannot fit in a pipe of the usual 64 KiB, so the write must block and resume while
    // another thread drains it.
    Pipe pipe;
    std::string got;
    std::string left_over;
    std::thread reader([&pipe, &got, &left_over] {
      EXPECT_EQ(read_all_or_errno(pipe.read_end.get(), kToTheEnd, got), 0);
      char buffer[4096];  // whatever it left, so that the writer never waits for ever
      // If read_all_or_errno stopped early, the bytes it missed would land in left_over, which
      // must end up empty.
      for (ssize_t n; (n = ::read(pipe.read_end.get(), buffer, sizeof buffer)) > 0;) {
        left_over.append(buffer, static_cast<size_t>(n));
      }
    });
    // Catching a throw here keeps the test going to the join; unwinding past a joinable thread
    // would terminate the program.
    EXPECT_NO_THROW(write_all(pipe.write_end.get(), text, "pipe"));
    EXPECT_NO_THROW(write_all(pipe.write_end.get(), "", "pipe"));
    pipe.write_end.reset();
    // got and left_over have no lock, so they may be examined only after the join.
    reader.join();
    EXPECT_EQ(got.size(), text.size());
    EXPECT_TRUE(got == text);
    EXPECT_EQ(left_over.size(), 0U);
  }
}

TEST(FileIoTest, FailuresNameThePathAndTheReason) {
  TempFolder folder("file-io");
  write_bytes(folder / "f", "text");
  const UniqueFd read_only(::open((folder / "f").c_str(), O_RDONLY | O_CLOEXEC));
  // A folder can be opened read-only, but reading it fails, which gives a read error on a valid
  // descriptor.
  const UniqueFd a_folder(::open(folder.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_GE(read_only.get(), 0);
  ASSERT_GE(a_folder.get(), 0);
  struct Row {
    std::string what;
    std::function<void()> step;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"write to a read-only descriptor", [&] { write_all(read_only.get(), "x", "the file"); },
       "cannot write the file: Bad file descriptor"},
      {"read a folder", [&] { read_all(a_folder.get(), kToTheEnd, "the folder"); },
       "cannot read the folder: Is a directory"},
      {"read a missing file", [&] { read_file(folder / "missing", "the missing file"); },
       "cannot read the missing file: No such file or directory"},
      {"read an existing file", [&] { EXPECT_EQ(read_file(folder / "f", "f"), "text"); },
       "(no failure)"},
  };
  for (const Row& row : rows) EXPECT_EQ(failure_text(row.step), row.message) << row.what;
}

TEST(FileIoTest, DescriptorsCloseWithoutChangingErrnoOrReportAFailedClose) {
  // A duplicate is used so that closing it leaves the process's own stderr open.
  UniqueFd fd(::dup(STDERR_FILENO));
  ASSERT_GE(fd.get(), 0);
  errno = ENOENT;  // as a failed call before the handle goes would leave it
  fd.reset();
  EXPECT_EQ(errno, ENOENT);
  EXPECT_EQ(fd.get(), -1);
  EXPECT_EQ(fd.close_or_errno(), 0);  // holds none: nothing to close

  UniqueFd gone(::dup(STDERR_FILENO));
  ASSERT_GE(gone.get(), 0);
  ASSERT_EQ(::close(gone.get()), 0);  // closed behind the handle's back
  // Nothing may open a descriptor between the two closes, or the number could be reused and this
  // close would succeed. Even after the failure the handle must hold -1, so that it does not later
  // close a number that then belongs to something else.
  EXPECT_EQ(gone.close_or_errno(), EBADF);
  EXPECT_EQ(gone.get(), -1);
}

}  // namespace
}  // namespace kelmotra
