/*
 * Applies process-wide settings that last for the rest of the run.
 */
#include "app/process_privacy.h"

#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <cerrno>

#include "base/failure.h"

namespace kelmotra {

void make_run_private() {
  ::umask(077);
  const struct rlimit no_core = {0, 0};
  if (::setrlimit(RLIMIT_CORE, &no_core) != 0) {
    throw Failure(system_error_text("cannot turn core files off", errno));
  }
  // Needed besides the limit, because Linux does not apply RLIMIT_CORE 0 to dumps piped to a
  // program.
  if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
    throw Failure(system_error_text("cannot make the run undumpable", errno));
  }
}

}  // namespace kelmotra
