#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

namespace kelmotra {

// The logins `last` listed, and why its history could not be read.
struct LoginHistory {
  std::size_t logins = 0;  // as count_login_entries counts them
  std::string warning;     // empty, or one line naming why no history was read
  bool read = false;       // `last` ran to a successful end
};

// Runs `last` (no arguments, from PATH) once and writes its standard output,
// bytes unchanged, to `copy_fd` as it comes (`shown_copy` names that file in a
// Failure), counting the logins on the way: memory stays flat whatever the
// history's size. Missing `last`, or wtmpdb's `last` without its database, gives
// no output and a warning naming the program or the database; error output of a
// successful `last` becomes the warning, in printable form. A `last` still
// running after `time_limit` is stopped: its history so far is kept, not read.
LoginHistory read_login_history(int copy_fd, const std::string& shown_copy,
                                std::chrono::milliseconds time_limit);

// Counts the logins in a history printed by util-linux's or wtmpdb's `last` as it
// streams past, piece by piece, holding no more than the head of one line: the
// non-blank lines before the blank line that precedes the closing "... begins ..."
// line (all non-blank lines when there is none), without the pseudo-users reboot,
// s-reboot and shutdown; none for wtmpdb's notice of an empty database, a history
// that is exactly one line ending in " has no entries".
class LoginCounter {
 public:
  // Takes the next piece of the history; lines may span pieces.
  void add(std::string_view piece);
  // Ends the history (a last line without its line feed counts as a line) and
  // returns the number of logins.
  std::size_t finish();

 private:
  void end_line();

  std::string head_;         // the current line's first bytes (kHeadBytes at most)
  bool blank_ = true;        // the current line so far holds only blanks
  bool pending_ = false;     // the current line has begun
  std::size_t lines_ = 0;    // lines ended so far
  std::size_t counted_ = 0;  // logins among them
  bool previous_blank_ = false;
  bool closed_ = false;           // a "... begins ..." line after a blank one was seen
  std::size_t before_close_ = 0;  // logins before the last such blank line
  bool first_is_notice_ = false;  // the first line is wtmpdb's " has no entries"
};

// The number of logins in a whole history, as LoginCounter counts them.
std::size_t count_login_entries(const std::string& history);

}  // namespace kelmotra
