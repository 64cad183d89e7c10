/*
 * Lets a test play the server side of a line protocol over a unix or loopback TCP socket. The test
 * makes a listening socket with a static helper and hands it to the constructor, which starts a
 * thread that polls the listener and its connections, splits what arrives at newlines and passes
 * each line to the reply function. The recorded lines are shared with the test under a mutex, and
 * an atomic flag ends the thread on destruction.
 */
#pragma once

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace kelmotra::testing_support {

// A daemon played by a thread on a listening socket: it accepts connections,
// records every line received and sends back what `reply` returns for it
// (nothing for ""; the text "CLOSE" closes the connection instead).
class FakeDaemon {
 public:
  using Reply = std::function<std::string(const std::string& line)>;

  // Listens on the unix socket `path`.
  static int listen_unix(const std::string& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The zeroed address and the size less one keep sun_path null-terminated.
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0) {
      throw std::runtime_error("cannot listen on " + path);
    }
    return fd;
  }

  // Listens on 127.0.0.1 on a free port, stored in `port`.
  static int listen_tcp(int& port) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    // sin_port is still 0 here, so bind picks a free port and getsockname reads it back.
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(fd, 8) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      throw std::runtime_error("cannot listen on 127.0.0.1");
    }
    port = ntohs(address.sin_port);
    return fd;
  }

  // Takes ownership of listening_fd, which the destructor closes. The reply function runs on the
  // serving thread, so state it shares with the test needs its own synchronisation.
  FakeDaemon(int listening_fd, Reply reply)
      : listen_fd_(listening_fd), reply_(std::move(reply)), thread_([this] { serve(); }) {}

  // The join comes before the close, so the thread never polls a closed listener.
  ~FakeDaemon() {
    stop_ = true;
    thread_.join();
    ::close(listen_fd_);
  }
  FakeDaemon(const FakeDaemon&) = delete;
  FakeDaemon& operator=(const FakeDaemon&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return lines_;
  }

 private:
  void serve() {
    std::vector<int> open;
    std::string pending;
    while (!stop_) {
      std::vector<pollfd> watch{{listen_fd_, POLLIN, 0}};
      for (int fd : open) watch.push_back({fd, POLLIN, 0});
      // The 20 ms timeout lets an idle thread notice stop_.
      if (::poll(watch.data(), watch.size(), 20) <= 0) continue;
      if (watch[0].revents & POLLIN) {
        int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd >= 0) open.push_back(fd);
      }
      // Walks the snapshot in watch, so erasing from open is harmless and a connection accepted in
      // this pass is first read in the next.
      for (size_t i = 1; i < watch.size(); ++i) {
        if (!(watch[i].revents & (POLLIN | POLLHUP))) continue;
        char buffer[4096];
        ssize_t n = ::recv(watch[i].fd, buffer, sizeof buffer, 0);
        if (n <= 0) {
          ::close(watch[i].fd);
          std::erase(open, watch[i].fd);
          continue;
        }
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos;) {
          std::string line = pending.substr(0, end);
          pending.erase(0, end + 1);
          {
            // Recorded before the reply is sent, so a client that has its answer finds its line in
            // lines(). The lock ends before reply_ runs, so reply_ may call lines() itself.
            std::lock_guard<std::mutex> lock(mutex_);
            lines_.push_back(line);
          }
          std::string answer = reply_(line);
          if (answer == "CLOSE") {
            ::shutdown(watch[i].fd, SHUT_RDWR);
          } else if (!answer.empty()) {
            (void)!::send(watch[i].fd, answer.data(), answer.size(), MSG_NOSIGNAL);
          }
        }
      }
    }
    for (int fd : open) ::close(fd);
  }

  int listen_fd_;
  Reply reply_;
  std::atomic<bool> stop_{false};
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
  // Declared last because members initialise in this order: serve() uses the ones above as soon as
  // the thread starts.
  std::thread thread_;
};

}  // namespace kelmotra::testing_support
