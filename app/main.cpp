#include "app/kelmotra_run.h"
#include "workers/worker_loop.h"

int main(int argc, char** argv) {
  // A graph worker this program started runs here, before anything is read.
  kelmotra::run_graph_worker_if_asked(argc, argv);
  return kelmotra::run_program(argc, argv);
}
