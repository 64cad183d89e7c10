#include "records/login_history.h"

#include <unistd.h>

#include <array>
#include <string_view>

#include "base/child_process.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/printable.h"

namespace kelmotra {
namespace {

std::string_view first_word(std::string_view line) {
  const size_t start = line.find_first_not_of(" \t");
  if (start == std::string_view::npos) return {};
  line.remove_prefix(start);
  return line.substr(0, line.find_first_of(" \t"));
}

// wtmpdb's message for a database it cannot open names it in parentheses:
// "open_database_ro: Cannot open database (/var/log/wtmp.db): unable to ...".
std::string database_named_in(const std::string& err) {
  const std::string marker = "Cannot open database (";
  const size_t at = err.find(marker);
  if (at == std::string::npos) return "";
  const size_t start = at + marker.size();
  const size_t end = err.find("): ", start);
  if (end == std::string::npos) return "";
  return err.substr(start, end - start);
}

std::string first_line(const std::string& text) { return text.substr(0, text.find('\n')); }

std::string without_last_line_feed(const std::string& text) {
  return !text.empty() && text.back() == '\n' ? text.substr(0, text.size() - 1) : text;
}

// How much of a line the counter keeps: a user name and the words of the closing
// line lie far inside it; a longer line is judged by its head.
constexpr size_t kHeadBytes = 4096;

}  // namespace

LoginHistory read_login_history(int copy_fd, const std::string& shown_copy,
                                std::chrono::milliseconds time_limit) {
  LoginCounter counter;
  ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  options.time_limit = time_limit;
  int copy_error = 0;  // the first failed write; the output is still read to its end
  options.stdout_pieces = [&](std::string_view piece) {
    if (copy_error == 0) copy_error = write_all_or_errno(copy_fd, piece);
    counter.add(piece);
  };
  ChildResult result;
  try {
    result = run_child({"last"}, options);
  } catch (const Failure& failure) {
    return {0, std::string("login history not read: ") + failure.what() +
                   " (Debian 13 has `last` in the package wtmpdb); usercount.txt counts no logins"};
  }
  if (copy_error != 0) throw Failure(system_error_text("cannot write " + shown_copy, copy_error));
  const size_t logins = counter.finish();
  if (result.timed_out) {
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(time_limit).count();
    return {logins, "login history not read: last did not end within " + std::to_string(seconds) +
                        " s and was stopped; usercount.txt holds what it printed"};
  }
  if (result.exit_status == 0) {
    if (result.err.empty()) return {logins, "", true};
    return {logins,
            "login history: last wrote on its standard error: " +
                printable(without_last_line_feed(result.err)),
            true};
  }
  const std::string database = database_named_in(result.err);
  if (!database.empty()) {
    return {logins, "login history not read: last cannot open its login database " +
                        printable(database) +
                        " (libpam-wtmpdb writes it at each login); usercount.txt counts no logins"};
  }
  return {logins, "login history: last exited " + std::to_string(result.exit_status) + ": " +
                      printable(first_line(result.err))};
}

void LoginCounter::add(std::string_view piece) {
  while (!piece.empty()) {
    const size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end);
    pending_ = true;
    if (blank_ && part.find_first_not_of(" \t\r") != std::string_view::npos) blank_ = false;
    if (head_.size() < kHeadBytes) head_.append(part.substr(0, kHeadBytes - head_.size()));
    if (end == std::string_view::npos) return;
    end_line();
    piece.remove_prefix(end + 1);
  }
}

void LoginCounter::end_line() {
  const std::string_view line = head_;
  // The closing line counts the logins before the blank line in front of it; a
  // later closing line (a user called "begins" cannot follow a blank line) wins.
  if (!blank_ && previous_blank_ && line.find(" begins ") != std::string_view::npos) {
    closed_ = true;
    before_close_ = counted_;
  }
  if (!blank_) {
    const std::string_view user = first_word(line);
    constexpr std::array<std::string_view, 3> kPseudoUsers = {"reboot", "s-reboot", "shutdown"};
    bool pseudo = false;
    for (std::string_view name : kPseudoUsers) pseudo = pseudo || user == name;
    if (!pseudo) ++counted_;
  }
  if (lines_ == 0) {
    constexpr std::string_view kNotice = " has no entries";
    first_is_notice_ = line.size() >= kNotice.size() &&
                       line.compare(line.size() - kNotice.size(), kNotice.size(), kNotice) == 0;
  }
  ++lines_;
  previous_blank_ = blank_;
  head_.clear();
  blank_ = true;
  pending_ = false;
}

size_t LoginCounter::finish() {
  if (pending_) end_line();
  if (lines_ == 1 && first_is_notice_) return 0;
  return closed_ ? before_close_ : counted_;
}

size_t count_login_entries(const std::string& history) {
  LoginCounter counter;
  counter.add(history);
  return counter.finish();
}

}  // namespace kelmotra
