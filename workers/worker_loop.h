#pragma once

namespace kelmotra {

// How a program is started as a graph worker (start_graph_worker builds it):
// argv = {kGraphWorkerName, kGraphWorkerMode, parent's process id, kGraphWorkerPrivate
// or kGraphWorkerPlain}, the channel on descriptor kGraphWorkerChannel.
inline constexpr const char* kGraphWorkerName = "kelmotra-graph-worker";
inline constexpr const char* kGraphWorkerMode = "--kelmotra-internal-graph-worker";
inline constexpr const char* kGraphWorkerPrivate = "undumpable";
inline constexpr const char* kGraphWorkerPlain = "dumpable";
inline constexpr int kGraphWorkerChannel = 3;

// Called first in the main of every program that starts graph workers. When
// argv is the graph worker's, runs the worker and ends the process; otherwise
// returns at once, having touched nothing.
void run_graph_worker_if_asked(int argc, char** argv);

}  // namespace kelmotra
