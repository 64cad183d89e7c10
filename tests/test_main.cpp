#include <gtest/gtest.h>

#include <cstdio>
#include <string_view>

#include "graphs/graph_sections.h"
#include "workers/worker_loop.h"

namespace {

// Prints one line per graph section, in report order: its heading, its plugin
// and its files (blank-separated), separated by tabs; for the checks outside
// this binary (tests/collectd/check_real_run.py) that read the section table.
void print_sections() {
  for (const kelmotra::SectionRow& row : kelmotra::graph_sections()) {
    std::printf("%s\t%s\t", row.section.heading, row.section.plugin);
    const char* blank = "";
    for (const char* file : row.section.files) {
      std::printf("%s%s", blank, file);
      blank = " ";
    }
    std::printf("\n");
  }
}

}  // namespace

// The tests' own entry: the worker pools the tests start run this binary again
// (/proc/self/exe) in its graph worker mode, recognised before GoogleTest starts;
// with --print-sections it prints the section table and ends.
int main(int argc, char** argv) {
  kelmotra::run_graph_worker_if_asked(argc, argv);
  if (argc == 2 && std::string_view(argv[1]) == "--print-sections") {
    print_sections();
    return 0;
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
