#pragma once

#include <sys/socket.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/unique_fd.h"

namespace kelmotra {

// The moment by which a chain of socket steps must be done.
using Deadline = std::chrono::steady_clock::time_point;

// Where a daemon listens: a unix socket path, or a TCP host and port.
struct SocketAddress {
  std::string unix_path;  // set for a unix socket, else empty
  std::string host;       // set for TCP
  std::string port;       // set for TCP
};

// Reads an address as librrd's client does: "unix:/path" and "/path" are unix
// sockets; "[host]:port", "host:port" and a bare host (port `default_port`) are TCP.
SocketAddress parse_socket_address(const std::string& text, const std::string& default_port);

// A problem talking to a daemon; the message gives the reason only, the caller
// names the socket.
class SocketError : public ProgramError {
 public:
  explicit SocketError(const std::string& reason, int code = 0)
      : ProgramError(reason), code_(code) {}
  // The errno of the system call that failed; 0 when the daemon's answer was the problem.
  int code() const { return code_; }

 private:
  int code_;
};

// One answer of a line protocol as collectd's unixsock and rrdcached speak it:
// "{status} {text}", a negative status an error, a positive one the number of
// lines that follow.
struct LineAnswer {
  long status = 0;
  std::string text;
  std::vector<std::string> lines;
};

// A connected stream socket for a line protocol; finding a host name's address
// (find_stream_addresses), connecting, every write and every read end by one
// deadline, never later. Throws SocketError.
class LineSocket {
 public:
  LineSocket(const SocketAddress& address, Deadline deadline);
  LineSocket(const LineSocket&) = delete;
  LineSocket& operator=(const LineSocket&) = delete;

  // Sends `line` and a line feed.
  void send_line(const std::string& line);

  // Reads one status line and the lines it announces: at most 65,536 lines of
  // 64 KiB and 8 MiB in all, every line by the deadline. Bytes of the answer
  // quoted in an error are in the printable form; LineAnswer keeps them raw.
  LineAnswer read_answer();

 private:
  std::string read_line();
  // Opens a non-blocking socket in fd_ and connects it to `target` by the deadline.
  void connect_to(int family, int protocol, const sockaddr* target, socklen_t length);
  void wait_for(short events, const char* what) const;

  UniqueFd fd_;
  Deadline deadline_;
  std::string pending_;  // bytes received after the last line handed out
};

}  // namespace kelmotra
