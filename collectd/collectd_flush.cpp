/*
 * Asks collectd and rrdcached to write out the values they still hold, then works out how far
 * behind the RRD files may be. The run's entry is flush_before_drawing, which logs what
 * flush_collectd_caches did; that function asks collectd first and rrdcached second under one
 * shared deadline, turning each SocketError into a warning so that one daemon's failure does not
 * keep the other from being asked. The resulting FlushReport then goes to write_back_delay, which
 * leaves out the caching times only after a complete flush.
 */
#include "collectd/collectd_flush.h"

#include <cerrno>
#include <cstdio>

#include "base/logger.h"
#include "base/printable.h"
#include "collectd/line_socket.h"
#include "collectd/rrdcached_flush.h"

namespace kelmotra {
namespace {

// Where collectd's unixsock plugin listens unless SocketFile says otherwise.
constexpr const char* kDefaultUnixsock = "/var/run/collectd-unixsock";
// collectd's working folder unless BaseDir says otherwise.
constexpr const char* kDefaultBaseDir = "/var/lib/collectd";
// rrdcached's TCP port when an address names none.
constexpr const char* kRrdcachedPort = "42217";

std::string joined(const std::vector<std::string>& parts, const std::string& between) {
  std::string text;
  for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
  return text;
}

// FLUSH for the given plugins on collectd's socket. An answer counting errors
// ("0 Done: 1 successful, 1 errors") is an error too.
void flush_through_unixsock(const std::string& path, const std::vector<std::string>& plugins,
                            Deadline deadline) {
  // All plugins go into one command, such as "FLUSH plugin=rrdtool plugin=rrdcached", so a single
  // answer covers them together.
  std::string command = "FLUSH";
  for (const std::string& plugin : plugins) command += " plugin=" + plugin;
  LineSocket socket(parse_socket_address(path, ""), deadline);
  socket.send_line(command);
  LineAnswer answer = socket.read_answer();
  const std::string said = std::to_string(answer.status) + " " + answer.text;
  if (answer.status < 0) throw SocketError("collectd refused \"" + command + "\": " + said);
  int successful = 0;
  int errors = 0;
  // Only a text from which both numbers can be read is checked for errors; an answer worded
  // otherwise, with a status of 0 or more, counts as success.
  if (std::sscanf(answer.text.c_str(), "Done: %d successful, %d errors", &successful, &errors) ==
          2 &&
      errors > 0) {
    throw SocketError("collectd answered \"" + command + "\" with " + said);
  }
}

// What a daemon's socket did, from the error that ended its flush.
DaemonFlush failed_at(const std::string& socket, const SocketError& error) {
  // Every code besides these two, a missed deadline or a refused command among them, ends as
  // Failed.
  const SocketAnswer answer = error.code() == ENOENT         ? SocketAnswer::Missing
                              : error.code() == ECONNREFUSED ? SocketAnswer::Refused
                                                             : SocketAnswer::Failed;
  return {answer, socket, printable(error.what())};
}

// The socket an rrdcached address names: a unix socket's path, else the address.
std::string rrdcached_socket(const std::string& address) {
  // The default port serves only the parsing; a network address is returned as configured, without
  // the port added.
  const SocketAddress parsed = parse_socket_address(address, kRrdcachedPort);
  return parsed.unix_path.empty() ? address : parsed.unix_path;
}

// What each daemon is left at before any flush: nothing of collectd's to
// flush, no way to flush it, or not asked yet.
void set_unasked(const CollectdConfig& config, DaemonFlush& collectd, DaemonFlush& rrdcached) {
  // collectd's own cache is the rrdtool plugin's; its rrdcached plugin is
  // flushed too when the socket is there anyway.
  const bool plugins = config.rrdtool_loaded || config.rrdcached_loaded;
  // With rrdtool loaded but no unixsock the cache exists and cannot be reached, hence NoSocket;
  // with only rrdcached loaded and no unixsock it is NotNeeded.
  collectd.answer = plugins && config.unixsock_loaded ? SocketAnswer::NotAsked
                    : config.rrdtool_loaded           ? SocketAnswer::NoSocket
                                                      : SocketAnswer::NotNeeded;
  // The socket is filled in even though nothing is asked here, so a report with flushing switched
  // off still names it.
  if (config.unixsock_loaded && plugins) collectd.socket = unixsock_socket_path(config);
  const bool to_rrdcached = config.rrdcached_loaded && !config.rrdcached_daemon_address.empty();
  rrdcached.answer = to_rrdcached ? SocketAnswer::NotAsked : SocketAnswer::NotNeeded;
  if (to_rrdcached) rrdcached.socket = rrdcached_socket(config.rrdcached_daemon_address);
}

std::string seconds_since(std::chrono::steady_clock::time_point start) {
  std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", taken.count());
  return text;
}

}  // namespace

std::string unixsock_socket_path(const CollectdConfig& config) {
  const std::string& file = config.unixsock_socket_file;
  if (file.empty()) return kDefaultUnixsock;
  if (file.front() == '/') return file;
  // The default stands in for an empty BaseDir, so base.back() below has a character to look at.
  // BaseDir "/srv/c" and file "sock" give "/srv/c/sock".
  std::string base = config.base_dir.empty() ? kDefaultBaseDir : config.base_dir;
  return base + (base.back() == '/' ? "" : "/") + file;
}

FlushOutcome flush_collectd_caches(const CollectdConfig& config, std::chrono::milliseconds bound) {
  const auto start = std::chrono::steady_clock::now();
  const Deadline deadline = start + bound;
  const bool to_rrdcached = config.rrdcached_loaded && !config.rrdcached_daemon_address.empty();
  std::vector<std::string> plugins;
  if (config.rrdtool_loaded) plugins.emplace_back("rrdtool");
  if (config.rrdcached_loaded) plugins.emplace_back("rrdcached");

  FlushOutcome outcome;
  // These answers stand unless a flush below is tried, which replaces them with Answered or a
  // failure.
  set_unasked(config, outcome.collectd, outcome.rrdcached);
  std::vector<std::string> flushed;
  std::vector<std::string> skipped;
  if (!plugins.empty() && config.unixsock_loaded) {
    const std::string path = unixsock_socket_path(config);
    // A collectd that never answers leaves rrdcached half of the time.
    const Deadline until = to_rrdcached ? start + bound / 2 : deadline;
    try {
      flush_through_unixsock(path, plugins, until);
      flushed.push_back("collectd's " + joined(plugins, " and ") + " plugin caches through " +
                        path);
      outcome.collectd.answer = SocketAnswer::Answered;
    } catch (const SocketError& e) {
      outcome.warnings.push_back("cannot flush collectd's write cache through its socket " + path +
                                 ": " + e.what());
      outcome.collectd = failed_at(path, e);
    }
  } else if (config.rrdtool_loaded) {
    skipped.emplace_back(
        "collectd's rrdtool cache not flushed: collectd's configuration does not load the "
        "unixsock plugin");
  }
  if (to_rrdcached) {
    const std::string& address = config.rrdcached_daemon_address;
    try {
      // Runs against the full deadline: with a bound of 10 s collectd has to finish by 5 s, and
      // rrdcached gets whatever remains up to 10 s.
      RrdcachedFlush done =
          flush_rrdcached(parse_socket_address(address, kRrdcachedPort), deadline);
      flushed.push_back("rrdcached at " + address);
      outcome.rrdcached.answer = SocketAnswer::Answered;
      // Files that could not be written leave the answer at Answered, but the warning keeps
      // flush_before_drawing from calling the flush complete.
      if (done.refused > 0) {
        outcome.warnings.push_back("rrdcached at " + address + " could not write out " +
                                   std::to_string(done.refused) + " files: " + done.first_refusal);
        // Made printable here because the loop further down converts only the warnings, not this
        // copy.
        outcome.rrdcached.reason = printable(outcome.warnings.back());
      }
    } catch (const SocketError& e) {
      outcome.warnings.push_back("cannot flush rrdcached at " + address + ": " + e.what());
      outcome.rrdcached = failed_at(rrdcached_socket(address), e);
    }
  }

  // Paths and addresses from collectd's configuration, and the daemons' answers,
  // are shown in the printable form.
  for (std::string& warning : outcome.warnings) warning = printable(warning);
  // All three are empty only when neither daemon was tried and no rrdtool cache was passed over.
  if (flushed.empty() && skipped.empty() && outcome.warnings.empty()) {
    outcome.summary =
        "nothing to flush before drawing: collectd's configuration loads neither the rrdtool "
        "plugin with unixsock nor the rrdcached plugin with a DaemonAddress";
    return outcome;
  }
  outcome.flushed_any = !flushed.empty();
  // When every attempt failed this reads like "flushed nothing in 0.012 s", followed by any
  // skipped cache.
  std::string summary = flushed.empty() ? "flushed nothing" : "flushed " + joined(flushed, " and ");
  summary += " in " + seconds_since(start);
  if (!skipped.empty()) summary += "; " + joined(skipped, "; ");
  outcome.summary = printable(summary);
  return outcome;
}

FlushReport flush_before_drawing(bool enabled, const CollectdConfig& config) {
  // complete stays false here, so write_back_delay counts the full caching times.
  if (!enabled) {
    FlushReport none;
    set_unasked(config, none.collectd, none.rrdcached);
    return none;
  }
  const Logger logger("collectd_flush.flush");
  FlushOutcome outcome = flush_collectd_caches(config, kFlushBound);
  for (const std::string& warning : outcome.warnings) logger.warning(warning);
  logger.info(outcome.summary);
  // One daemon flushed and the other failed gives flushed_any true but complete false; having
  // nothing to flush gives false for both.
  return {outcome.flushed_any && outcome.warnings.empty(), outcome.collectd, outcome.rrdcached,
          outcome.flushed_any};
}

WriteBackDelay write_back_delay(const CollectdConfig& config, const FlushReport& flush) {
  constexpr long long kDefaultInterval = 10;
  constexpr long long kRrdcachedWriteDelay = 300;
  // Each value within its range or taken as not set, so the sum below stays
  // under 14 * kMaxCollectdSeconds + 300 seconds.
  const auto given = [](long long value, bool zero_allowed, long long otherwise) {
    // The -1 of an unset value fails the range check in either mode, so unset and out-of-range
    // values take the same fallback.
    return collectd_seconds_range(value, zero_allowed) ? value : otherwise;
  };
  const long long interval =
      given(config.rrdtool_interval, false, given(config.interval, false, kDefaultInterval));
  // Two intervals count even after a complete flush. Unflushed, with interval 10, CacheTimeout 120
  // and nothing else set, the total is 20 + 120 + 0 + 1200 = 1340 s.
  long long seconds = 2 * interval;
  const long long timeout = given(config.rrdtool_cache_timeout, false, 0);
  if (!flush.complete && timeout > 0) {
    const long long cache_flush = given(config.rrdtool_cache_flush, true, -1);
    // An unset CacheFlush is -1 here and so below any timeout. For a timeout of 120, a CacheFlush
    // of 60 gives 1200, while 120 or more is taken as it is.
    const long long flush_every = cache_flush < timeout ? 10 * timeout : cache_flush;
    seconds += timeout + given(config.rrdtool_random_timeout, true, 0) + flush_every;
  }
  WriteBackDelay delay{seconds, false};
  const bool through_rrdcached =
      config.rrdcached_loaded && !config.rrdcached_daemon_address.empty();
  if (through_rrdcached && !flush.complete) {
    // Added on top of the rrdtool times, as both plugins may be loaded; the 1340 s above would
    // become 1640 s.
    delay.seconds += kRrdcachedWriteDelay;
    delay.rrdcached_assumed = true;
  }
  return delay;
}

}  // namespace kelmotra
