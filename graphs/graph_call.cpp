#include "graphs/graph_call.h"

#include <rrd.h>

#include "run/failure.h"

namespace kelmotra {
namespace {

GraphRenderer*& current_renderer() {
  static LibrrdRenderer librrd;
  static GraphRenderer* current = &librrd;
  return current;
}

}  // namespace

void LibrrdRenderer::draw(const std::vector<std::string>& args) {
  if (args.empty()) throw Failure("cannot draw a graph: empty argument list");
  // rrd_graph_v skips argv[0] like a program name, so a placeholder leads.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  static char program[] = "graph";
  argv.push_back(program);
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  // A stale error would make this valid call fail; an unwritable image returns
  // a result with the error set, so both the result and the error are checked.
  rrd_clear_error();
  rrd_info_t* info = rrd_graph_v(static_cast<int>(args.size() + 1), argv.data());
  bool failed = info == nullptr || rrd_test_error();
  std::string message = failed && rrd_test_error() ? rrd_get_error() : "unknown error";
  if (info) rrd_info_free(info);
  rrd_clear_error();
  if (failed) throw Failure("cannot draw graph " + args.front() + ": " + message);
}

void draw_graph(const std::vector<std::string>& args) { current_renderer()->draw(args); }

ScopedGraphRenderer::ScopedGraphRenderer(GraphRenderer& renderer)
    : previous_(current_renderer()) {
  current_renderer() = &renderer;
}

ScopedGraphRenderer::~ScopedGraphRenderer() { current_renderer() = previous_; }

}  // namespace kelmotra
