#pragma once

#include <sys/types.h>

namespace kelmotra {

// The whole life of a graph worker, called in the child right after fork:
// dies with its parent (PR_SET_PDEATHSIG, then checks that `parent` is still
// its parent), leaves SIGINT to the program, keeps only standard error and
// `channel` open, then draws each request from `channel` with librrd and answers it, until
// the program closes the channel. Never returns.
[[noreturn]] void run_graph_worker(int channel, pid_t parent);

}  // namespace kelmotra
