#pragma once

#include <cstddef>
#include <string>

namespace kelmotra {

// The login history as `last` printed it, and why it could not be read.
struct LoginHistory {
  std::string text;     // last's standard output, bytes unchanged
  std::string warning;  // empty, or one line naming why no history was read
};

// Runs `last` (no arguments, from PATH) once and keeps its output. Missing
// `last`, or wtmpdb's `last` without its database, gives an empty text and a
// warning naming the program or the database; other error output of a
// successful `last` is passed to our standard error unchanged.
LoginHistory read_login_history();

// The number of logins in a history printed by util-linux's or wtmpdb's `last`:
// the non-blank lines before the blank line that precedes the closing
// "... begins ..." line (all non-blank lines when there is none), without the
// pseudo-users reboot, s-reboot and shutdown.
std::size_t count_login_entries(const std::string& history);

}  // namespace kelmotra
