/*
 * Puts an errno value into words behind the operation's name.
 */
#include "base/failure.h"

#include <cstring>

namespace kelmotra {

std::string system_error_text(const std::string& what, int err) {
  return what + ": " + std::strerror(err);
}

}  // namespace kelmotra
