#pragma once

#include <string>

#include "base/failure.h"

namespace kelmotra::testing_support {

// The message of the Failure that `step` throws; empty when it throws none.
template <typename Step>
std::string failure_of(Step step) {
  try {
    step();
  } catch (const Failure& e) {
    return e.what();
  }
  return "";
}

}  // namespace kelmotra::testing_support
