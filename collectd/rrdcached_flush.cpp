#include "collectd/rrdcached_flush.h"

namespace kelmotra {
namespace {

// A file name as one field of rrdcached's protocol: blanks and backslashes escaped.
std::string protocol_field(const std::string& text) {
  std::string field;
  for (char c : text) {
    if (c == ' ' || c == '\\') field += '\\';
    field += c;
  }
  return field;
}

// Sends `command` and returns the answer; a refusal is an error.
LineAnswer ask(LineSocket& socket, const std::string& command) {
  socket.send_line(command);
  LineAnswer answer = socket.read_answer();
  if (answer.status < 0) {
    throw SocketError("refused " + command + ": " + std::to_string(answer.status) + " " +
                      answer.text);
  }
  return answer;
}

}  // namespace

RrdcachedFlush flush_rrdcached(const SocketAddress& address, Deadline deadline) {
  LineSocket socket(address, deadline);
  ask(socket, "FLUSHALL");
  // FLUSHALL only queues the files; FLUSH of one file answers once it is written.
  RrdcachedFlush result;
  for (const std::string& entry : ask(socket, "QUEUE").lines) {
    size_t blank = entry.find(' ');
    if (blank == std::string::npos) continue;
    socket.send_line("FLUSH " + protocol_field(entry.substr(blank + 1)));
    LineAnswer answer = socket.read_answer();
    if (answer.status < 0 && result.refused++ == 0) result.first_refusal = answer.text;
  }
  return result;
}

}  // namespace kelmotra
