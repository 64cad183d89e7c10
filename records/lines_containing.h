#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace kelmotra {

// How much of one line LinesContaining holds in memory.
inline constexpr std::size_t kLineBufferBytes = std::size_t{64} * 1024;

// Writes to a file the lines of a stream that contain `needle` (not empty), as grep would
// pass them but byte for byte whatever their encoding (NUL bytes, invalid
// UTF-8), while the stream passes piece by piece; a last line without its line
// feed gets one. Memory stays flat whatever the lines' lengths: at most
// `buffer_bytes` of a line are held, a longer line is written ahead and cut off
// the file again (ftruncate) when it ends without the needle.
class LinesContaining {
 public:
  // Writes to `fd`, a regular file, from its current offset; `shown` names it in
  // a Failure.
  LinesContaining(std::string needle, int fd, std::string shown,
                  std::size_t buffer_bytes = kLineBufferBytes);

  // Takes the next piece of the stream; lines may span pieces. Never throws: the
  // first failed write is kept for finish, and the rest of the stream passes unwritten.
  void add(std::string_view piece);
  // Ends the stream. Throws Failure "cannot write {shown}: {reason}" when a write failed.
  void finish();

 private:
  void take(std::string_view part);
  void end_line();
  void write(std::string_view bytes);
  void cut();

  std::string needle_;
  int fd_;
  std::string shown_;
  std::size_t buffer_bytes_;
  std::string held_;      // the current line's bytes not yet written
  std::string tail_;      // the current line's last bytes, to find a needle across pieces
  bool pending_ = false;  // the current line has begun
  bool found_ = false;    // the current line holds the needle: it is written as it comes
  bool ahead_ = false;    // part of the current line was written before the needle was found
  off_t line_start_ = 0;  // where the current line begins in the file
  off_t written_ = 0;     // where the next byte goes
  int error_ = 0;         // the errno of the first failed write
};

}  // namespace kelmotra
