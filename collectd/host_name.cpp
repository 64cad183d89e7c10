#include "collectd/host_name.h"

#include <limits.h>
#include <unistd.h>

#include <cerrno>

#include "base/failure.h"

namespace kelmotra {

std::string system_host_name() {
  // Room for the longest name and its terminating zero: a name of HOST_NAME_MAX
  // characters must fit, or gethostname refuses it.
  char name[HOST_NAME_MAX + 1] = {};
  if (::gethostname(name, sizeof name) != 0) {
    throw Failure(system_error_text("cannot read the host name", errno));
  }
  return name;
}

}  // namespace kelmotra
