/*
 * Turns a host name and port into stream addresses without letting a slow name server hold the
 * caller past its deadline. Numeric addresses and "localhost" are resolved in this process; any
 * other name goes to a forked child, which writes its results into a pipe as raw Record structs.
 * The parent polls that pipe until end of file, a full buffer or the deadline, and the child is
 * killed and reaped on each way out, exceptions included. Failures reach the caller as
 * LookupError; a getaddrinfo error crosses the pipe in a record of family -1.
 */
#include "collectd/host_lookup.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <strings.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/unique_fd.h"
#include "collectd/address_list.h"

namespace kelmotra {
namespace {

// Used on both sides of the pipe: addresses_of stops at this count and the parent sizes its buffer
// by it, so the longest answer just fills the buffer.
constexpr size_t kMaxAddresses = 16;

// What the lookup child writes to its pipe: one record per address, or one
// with family -1 and the getaddrinfo error in `protocol`.
using Record = StreamAddress;

// Fixing the socket type keeps getaddrinfo from listing the same address once per socket type.
addrinfo stream_hints(int flags) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = flags;
  return hints;
}

// The first kMaxAddresses entries of `list`.
std::vector<StreamAddress> addresses_of(const addrinfo* list) {
  std::vector<StreamAddress> out;
  for (const addrinfo* a = list; a != nullptr && out.size() < kMaxAddresses; a = a->ai_next) {
    // A longer address would overrun the copy below. A skipped entry does not count towards the
    // limit.
    if (a->ai_addrlen > sizeof(sockaddr_storage)) continue;
    StreamAddress one;
    one.family = a->ai_family;
    one.protocol = a->ai_protocol;
    std::memcpy(&one.address, a->ai_addr, a->ai_addrlen);
    one.length = a->ai_addrlen;
    out.push_back(one);
  }
  return out;
}

[[noreturn]] void fail_lookup(int status) {
  throw LookupError(std::string("cannot resolve the address: ") + ::gai_strerror(status));
}

// Looks up in this process; for names that ask no name server.
std::vector<StreamAddress> look_up_here(const std::string& host, const std::string& port,
                                        int flags) {
  const addrinfo hints = stream_hints(flags);
  addrinfo* found = nullptr;
  const int status = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &found);
  if (status != 0) fail_lookup(status);
  const AddressList list(found);
  return addresses_of(list.get());
}

// The child after fork: dies with the program, takes the default action for
// SIGINT and SIGTERM, looks up and writes the records, ends by _exit.
[[noreturn]] void look_up_in_child(const char* host, const char* port, AddressLookup lookup,
                                   int out, pid_t parent, const sigset_t& mask) {
  // The death signal covers only a parent that dies after this call; one that died before shows as
  // a changed parent id. Signals are still blocked here, and the mask is restored only after the
  // handlers are back to their defaults.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent) ::_exit(1);
  ::signal(SIGINT, SIG_DFL);
  ::signal(SIGTERM, SIG_DFL);
  ::sigprocmask(SIG_SETMASK, &mask, nullptr);
  const addrinfo hints = stream_hints(0);
  addrinfo* found = nullptr;
  const int status = lookup(host, port, &hints, &found);
  std::vector<Record> records;
  if (status != 0) {
    Record failed;
    // No address family is -1, so the parent can tell this record from an address.
    failed.family = -1;
    failed.protocol = status;
    records.push_back(failed);
  } else {
    records = addresses_of(found);
    ::freeaddrinfo(found);
  }
  const auto* bytes = reinterpret_cast<const char*>(records.data());
  size_t left = records.size() * sizeof(Record);
  // A write may be interrupted or take only part of the bytes, so the rest is offered again.
  while (left > 0) {
    const ssize_t n = ::write(out, bytes, left);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) ::_exit(1);
    bytes += n;
    left -= static_cast<size_t>(n);
  }
  ::_exit(0);
}

// A forked child, killed and reaped when dropped, whatever it is doing.
class ReapedChild {
 public:
  // The pid must be that of a real child: kill with -1 would signal every process it may reach.
  // The caller therefore checks for a failed fork first.
  explicit ReapedChild(pid_t pid) : pid_(pid) {}
  ~ReapedChild() {
    ::kill(pid_, SIGKILL);
    // The wait is repeated after a signal, or the dead child would stay behind as a zombie.
    while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
  ReapedChild(const ReapedChild&) = delete;
  ReapedChild& operator=(const ReapedChild&) = delete;

 private:
  pid_t pid_;
};

// Milliseconds left until `deadline`, rounded up; 0 when it has passed.
int remaining_ms(std::chrono::steady_clock::time_point deadline) {
  // Rounding up turns 0.3 ms left into 1, so poll still waits instead of spinning. The cap of 1 <<
  // 30 ms, about 12 days, keeps the result within an int.
  auto left =
      std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<long long>(0, std::min<long long>(left.count(), 1 << 30)));
}

std::vector<StreamAddress> look_up_in_a_child(const std::string& host, const std::string& port,
                                              std::chrono::steady_clock::time_point deadline,
                                              AddressLookup lookup) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    throw LookupError(std::string("cannot look up the name: ") + std::strerror(errno));
  }
  const UniqueFd read_end(ends[0]);
  UniqueFd write_end(ends[1]);
  const pid_t parent = ::getpid();
  // No handler of this program's may run in the child before it sets its own.
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  ::sigprocmask(SIG_SETMASK, &all, &previous);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(ends[0]);
    look_up_in_child(host.c_str(), port.c_str(), lookup, ends[1], parent, previous);
  }
  // Saved at once, since the next system call may overwrite errno.
  const int fork_error = errno;
  ::sigprocmask(SIG_SETMASK, &previous, nullptr);
  if (pid < 0) {
    throw LookupError(std::string("cannot look up the name: ") + std::strerror(fork_error));
  }
  const ReapedChild child(pid);
  // While the parent holds its own copy of the write end, read could not report end of file after
  // the child exits.
  write_end.reset();

  std::vector<Record> records(kMaxAddresses);
  const size_t capacity = records.size() * sizeof(Record);
  auto* buffer = reinterpret_cast<char*>(records.data());
  size_t got = 0;
  for (;;) {
    // Checked on every round, so an answer arriving in small pieces cannot stretch the deadline.
    const int left = remaining_ms(deadline);
    if (left == 0) throw LookupError("no answer in time while looking up the name");
    pollfd p{read_end.get(), POLLIN, 0};
    const int ready = ::poll(&p, 1, left);
    if (ready < 0 && errno != EINTR) {
      throw LookupError(std::string("cannot look up the name: ") + std::strerror(errno));
    }
    if (ready <= 0) continue;
    const ssize_t n = ::read(read_end.get(), buffer + got, capacity - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      throw LookupError(std::string("cannot look up the name: ") + std::strerror(errno));
    }
    if (n == 0) break;
    got += static_cast<size_t>(n);
    if (got == capacity) break;
  }
  // The division drops a record that arrived only in part: two and a half records become two.
  records.resize(got / sizeof(Record));
  // Empty when the child exited before writing, or when the lookup gave no address that could be
  // kept.
  if (records.empty()) throw LookupError("cannot look up the name: the lookup ended early");
  if (records.front().family == -1) fail_lookup(records.front().protocol);
  return records;
}

}  // namespace

std::vector<StreamAddress> find_stream_addresses(const std::string& host, const std::string& port,
                                                 std::chrono::steady_clock::time_point deadline,
                                                 AddressLookup lookup) {
  // A numeric address (and port) asks nobody.
  const addrinfo hints = stream_hints(AI_NUMERICHOST | AI_NUMERICSERV);
  addrinfo* found = nullptr;
  // A failure here is not reported; the text is then treated as a name below.
  if (::getaddrinfo(host.c_str(), port.c_str(), &hints, &found) == 0) {
    const AddressList list(found);
    return addresses_of(list.get());
  }
  if (::strcasecmp(host.c_str(), "localhost") == 0) return look_up_here(host, port, 0);
  return look_up_in_a_child(host, port, deadline, lookup);
}

}  // namespace kelmotra
