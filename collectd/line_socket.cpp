/*
 * Exchanges text lines with a daemon over a unix or TCP stream socket, with one deadline for
 * everything from name lookup to the last read. The constructor connects, trying a host's
 * addresses in turn until one accepts. The socket is non-blocking, so a step that cannot go on at
 * once waits in wait_for, which throws when no time is left. Bytes received beyond the current
 * line stay in pending_ for the next read, so answers must be read in the order their commands
 * were sent.
 */
#include "collectd/line_socket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "base/printable.h"
#include "collectd/host_lookup.h"

namespace kelmotra {
namespace {

// What one answer may hold: a line, the lines a status announces, and all its
// bytes. rrdcached's QUEUE answer, the longest the run asks for, lists one line
// per file waiting to be written.
constexpr size_t kMaxLine = size_t{64} * 1024;
// Checked before the announced lines are read, so an absurd count fails at once.
constexpr long kMaxAnswerLines = 65536;
constexpr size_t kMaxAnswerBytes = size_t{8} * 1024 * 1024;

// Takes the code as an argument because SO_ERROR hands over a connection's error without setting
// errno.
[[noreturn]] void fail_errno(int err) { throw SocketError(std::strerror(err), err); }

// Milliseconds left until `deadline`, rounded up so that a wait never ends early.
int remaining_ms(Deadline deadline) {
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 1 << 30)));
}

}  // namespace

SocketAddress parse_socket_address(const std::string& text, const std::string& default_port) {
  SocketAddress address;
  if (text.rfind("unix:", 0) == 0) {
    address.unix_path = text.substr(5);
  } else if (!text.empty() && text.front() == '/') {
    address.unix_path = text;
  } else if (!text.empty() && text.front() == '[') {
    // For "[::1]:42217" the bracket closes at 4, giving host "::1" and the port from position 6.
    // Without a closing bracket, the rest of the text is the host.
    size_t close = text.find(']');
    address.host = text.substr(1, close == std::string::npos ? std::string::npos : close - 1);
    if (close != std::string::npos && close + 1 < text.size() && text[close + 1] == ':') {
      address.port = text.substr(close + 2);
    }
  } else if (std::count(text.begin(), text.end(), ':') == 1) {
    // Just one colon separates host and port; "::1" has two and falls through to be a host as a
    // whole.
    address.host = text.substr(0, text.find(':'));
    address.port = text.substr(text.find(':') + 1);
  } else {
    address.host = text;  // a host name, an IPv4 address or a bare IPv6 address
  }
  // Also fills in the port for "host:", where nothing follows the colon.
  if (address.unix_path.empty() && address.port.empty()) address.port = default_port;
  return address;
}

LineSocket::LineSocket(const SocketAddress& address, Deadline deadline) : deadline_(deadline) {
  if (!address.unix_path.empty()) {
    sockaddr_un target{};
    target.sun_family = AF_UNIX;
    // Equal length is refused too, because the terminating zero must fit and is copied along.
    if (address.unix_path.size() >= sizeof target.sun_path) {
      throw SocketError("the socket path is longer than a unix socket allows");
    }
    std::memcpy(target.sun_path, address.unix_path.c_str(), address.unix_path.size() + 1);
    connect_to(AF_UNIX, 0, reinterpret_cast<const sockaddr*>(&target), sizeof target);
    return;
  }

  std::vector<StreamAddress> addresses;
  try {
    addresses = find_stream_addresses(address.host, address.port, deadline_);
  } catch (const LookupError& e) {
    throw SocketError(e.what());
  }
  std::string last_error = "no address to connect to";
  for (const StreamAddress& a : addresses) {
    // The first address that connects wins. All addresses share the deadline, so a slow one leaves
    // less time for those after it.
    if (fd_.get() >= 0) break;
    try {
      connect_to(a.family, a.protocol, reinterpret_cast<const sockaddr*>(&a.address), a.length);
    } catch (const SocketError& e) {
      last_error = e.what();
    }
  }
  // Only the last address's reason is reported, and code() is 0 here; a failed unix connect above
  // keeps its errno.
  if (fd_.get() < 0) throw SocketError(last_error);
}

void LineSocket::connect_to(int family, int protocol, const sockaddr* target, socklen_t length) {
  fd_ = UniqueFd(::socket(family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, protocol));
  if (fd_.get() < 0) fail_errno(errno);
  try {
    if (::connect(fd_.get(), target, length) != 0) {
      if (errno != EINPROGRESS) fail_errno(errno);
      wait_for(POLLOUT, "connecting");
      // Becoming writable means only that the attempt has ended; SO_ERROR tells whether it
      // succeeded.
      int so_error = 0;
      socklen_t size = sizeof so_error;
      if (::getsockopt(fd_.get(), SOL_SOCKET, SO_ERROR, &so_error, &size) != 0) fail_errno(errno);
      if (so_error != 0) fail_errno(so_error);
    }
  } catch (const SocketError&) {
    fd_.reset();  // the next address starts afresh
    throw;
  }
}

void LineSocket::wait_for(short events, const char* what) const {
  for (;;) {
    int left = remaining_ms(deadline_);
    if (left == 0) throw SocketError(std::string("no progress in time while ") + what);
    pollfd p{fd_.get(), events, 0};
    int n = ::poll(&p, 1, left);
    // An error or hang-up on the socket also ends the wait; the caller's next system call then
    // reports it.
    if (n > 0) return;
    if (n < 0 && errno != EINTR) fail_errno(errno);
  }
}

void LineSocket::send_line(const std::string& line) {
  const std::string data = line + "\n";
  size_t sent = 0;
  while (sent < data.size()) {
    // MSG_NOSIGNAL turns a connection closed by the daemon into an EPIPE error instead of a
    // SIGPIPE that could end the program.
    ssize_t n = ::send(fd_.get(), data.data() + sent, data.size() - sent, MSG_NOSIGNAL);
    if (n >= 0) {
      sent += static_cast<size_t>(n);
    } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
      wait_for(POLLOUT, "sending");
    } else if (errno != EINTR) {
      fail_errno(errno);
    }
  }
}

std::string LineSocket::read_line() {
  // Lines received already are handed out within the deadline too.
  if (remaining_ms(deadline_) == 0)
    throw SocketError("no progress in time while reading an answer");
  for (;;) {
    // Looks at the bytes already held first, since one recv may have brought several lines.
    size_t end = pending_.find('\n');
    if (end != std::string::npos) {
      std::string line = pending_.substr(0, end);
      pending_.erase(0, end + 1);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      return line;
    }
    // Tested before each further read, so pending_ never grows past the limit by more than one
    // 4096-byte buffer.
    if (pending_.size() > kMaxLine) throw SocketError("an answer line is too long");
    wait_for(POLLIN, "waiting for an answer");
    char buffer[4096];
    ssize_t n = ::recv(fd_.get(), buffer, sizeof buffer, 0);
    if (n > 0) {
      pending_.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      // An unfinished line still in pending_ is not handed out.
      throw SocketError("the connection was closed without an answer");
    } else if (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK) {
      fail_errno(errno);
    }
  }
}

LineAnswer LineSocket::read_answer() {
  const std::string line = read_line();
  const char* begin = line.c_str();
  char* end = nullptr;
  errno = 0;
  long status = std::strtol(begin, &end, 10);
  bool digits = end != begin && (std::isdigit(static_cast<unsigned char>(end[-1])) != 0);
  // The number must be followed by a blank or the end of the line: "0 PONG" passes, "12abc" does
  // not. A set errno means the number did not fit a long.
  if (!digits || errno != 0 || (*end != '\0' && *end != ' ')) {
    throw SocketError("answered \"" + printable(line) + "\", not a status line");
  }
  if (status > kMaxAnswerLines) {
    throw SocketError("announced " + std::to_string(status) + " answer lines, more than " +
                      std::to_string(kMaxAnswerLines));
  }
  LineAnswer answer;
  answer.status = status;
  answer.text = std::string(end + std::strspn(end, " "));
  size_t bytes = line.size();
  // A zero or negative status runs no round, so an error answer comes back with its text and no
  // lines.
  for (long i = 0; i < status; ++i) {
    answer.lines.push_back(read_line());
    // The extra byte counts the line feed. Without this total, the limits on lines and line length
    // would together allow about 4 GiB.
    bytes += answer.lines.back().size() + 1;
    if (bytes > kMaxAnswerBytes) {
      throw SocketError("answered more than " + std::to_string(kMaxAnswerBytes / 1024 / 1024) +
                        " MiB");
    }
  }
  return answer;
}

}  // namespace kelmotra
