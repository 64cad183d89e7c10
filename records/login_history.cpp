#include "records/login_history.h"

#include <unistd.h>

#include <array>
#include <string_view>
#include <vector>

#include "base/child_process.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/printable.h"
#include "base/text_lines.h"

namespace kelmotra {
namespace {

bool blank(std::string_view line) {
  return line.find_first_not_of(" \t\r") == std::string_view::npos;
}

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

}  // namespace

LoginHistory read_login_history() {
  ChildOptions options;
  options.capture_stdout = true;
  options.capture_stderr = true;
  ChildResult result;
  try {
    result = run_child({"last"}, options);
  } catch (const Failure& failure) {
    return {"",
            std::string("login history not read: ") + failure.what() +
                " (Debian 13 has `last` in the package wtmpdb); usercount.txt counts no logins"};
  }
  if (result.exit_status == 0) {
    if (!result.err.empty()) {
      static_cast<void>(write_all_or_errno(STDERR_FILENO, result.err));
    }
    return {result.out, ""};
  }
  const std::string database = database_named_in(result.err);
  if (!database.empty()) {
    return {result.out,
            "login history not read: last cannot open its login database " + printable(database) +
                " (libpam-wtmpdb writes it at each login); usercount.txt counts no logins"};
  }
  return {result.out, "login history: last exited " + std::to_string(result.exit_status) + ": " +
                          printable(first_line(result.err))};
}

std::size_t count_login_entries(const std::string& history) {
  const std::vector<std::string_view> lines = lines_of(history);
  size_t end = lines.size();
  for (size_t i = lines.size(); i-- > 1;) {
    if (lines[i].find(" begins ") != std::string_view::npos && blank(lines[i - 1])) {
      end = i - 1;
      break;
    }
  }
  constexpr std::array<std::string_view, 3> kPseudoUsers = {"reboot", "s-reboot", "shutdown"};
  size_t count = 0;
  for (size_t i = 0; i < end; ++i) {
    if (blank(lines[i])) continue;
    const std::string_view user = first_word(lines[i]);
    bool pseudo = false;
    for (std::string_view name : kPseudoUsers) pseudo = pseudo || user == name;
    if (!pseudo) ++count;
  }
  return count;
}

}  // namespace kelmotra
