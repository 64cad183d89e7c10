#pragma once

// A generated host written once and used by every test of a suite. CTest runs
// each test as a process of its own, so the host is kept in the build folder:
// the first test writes it under a lock, the others wait for that lock and copy
// it, while it is fresh (written within the hour by this very test binary).

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "temp_folder.h"
#include "tests/testhost/test_host.h"

namespace kelmotra::testing_support {

// Where shared hosts are kept between the tests' processes.
inline std::string shared_host_folder() { return KELMOTRA_TEST_CACHE_DIR; }

// Copies the host `options` describe (its root ignored) into `data_root`: written
// once into the shared folder as `name`, copied from there by every later call.
inline void copy_shared_test_host(const std::string& name, testhost::TestHostOptions options,
                                  const std::string& data_root) {
  namespace fs = std::filesystem;
  const std::string cache = shared_host_folder();
  fs::create_directories(cache);
  const std::string shared = cache + "/" + name;
  const std::string lock_path = shared + ".lock";
  const int lock = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (lock < 0 || ::flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) ::close(lock);
    throw std::runtime_error("cannot lock " + lock_path);
  }
  struct stat written {};
  struct stat binary {};
  const bool fresh = ::stat((shared + "/.written").c_str(), &written) == 0 &&
                     ::stat("/proc/self/exe", &binary) == 0 &&
                     written.st_mtime >= binary.st_mtime &&
                     written.st_mtime > std::time(nullptr) - 3600;
  try {
    if (!fresh) {
      fs::remove_all(shared);
      fs::remove_all(shared + ".new");
      options.root = shared + ".new";
      testhost::write_test_host(options);
      write_bytes(shared + ".new/.written", "");
      fs::rename(shared + ".new", shared);
    }
    fs::copy(shared, data_root, fs::copy_options::recursive);
    fs::remove(data_root + "/.written");
  } catch (...) {
    ::close(lock);
    throw;
  }
  ::close(lock);
}

}  // namespace kelmotra::testing_support
