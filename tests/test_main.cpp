#include <gtest/gtest.h>

#include "workers/worker_loop.h"

// The tests' own entry: the worker pools the tests start run this binary again
// (/proc/self/exe) in its graph worker mode, recognised before GoogleTest starts.
int main(int argc, char** argv) {
  kelmotra::run_graph_worker_if_asked(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
