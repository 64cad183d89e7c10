#include "graphs/graph_call.h"

#include <rrd.h>

#include <cstring>

#include "report/file_output.h"
#include "run/failure.h"

namespace kelmotra {
namespace {

GraphRenderer*& current_renderer() {
  static LibrrdRenderer librrd;
  static GraphRenderer* current = &librrd;
  return current;
}

// The PNG bytes librrd returns for the file name "-": the blob entry "image".
std::string image_bytes(const rrd_info_t* info) {
  for (const rrd_info_t* entry = info; entry != nullptr; entry = entry->next) {
    if (entry->type == RD_I_BLO && std::strcmp(entry->key, "image") == 0) {
      return std::string(reinterpret_cast<const char*>(entry->value.u_blo.ptr),
                         entry->value.u_blo.size);
    }
  }
  return "";
}

}  // namespace

void draw_with_librrd(const std::vector<std::string>& args) {
  if (args.empty()) throw Failure("cannot draw a graph: empty argument list");
  // rrd_graph_v skips argv[0] like a program name, so a placeholder leads; the
  // image is drawn into memory ("-") so that the library never opens the path.
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  static char program[] = "graph";
  static char in_memory[] = "-";
  argv.push_back(program);
  argv.push_back(in_memory);
  for (size_t i = 1; i < args.size(); ++i) argv.push_back(const_cast<char*>(args[i].c_str()));
  argv.push_back(nullptr);

  // A stale error would make this valid call fail; a result may come back with
  // the error set, so both the result and the error are checked.
  rrd_clear_error();
  rrd_info_t* info = rrd_graph_v(static_cast<int>(args.size() + 1), argv.data());
  bool failed = info == nullptr || rrd_test_error();
  std::string message = failed && rrd_test_error() ? rrd_get_error() : "unknown error";
  std::string png = failed ? "" : image_bytes(info);
  if (info) rrd_info_free(info);
  rrd_clear_error();
  if (!failed && png.empty()) {
    failed = true;
    message = "the library returned no image";
  }
  if (failed) throw Failure("cannot draw graph " + args.front() + ": " + message);
  write_file(args.front(), png);
}

void draw_graph(const std::vector<std::string>& args) { current_renderer()->draw(args); }

void finish_graphs() { current_renderer()->finish(); }

ScopedGraphRenderer::ScopedGraphRenderer(GraphRenderer& renderer)
    : previous_(current_renderer()) {
  current_renderer() = &renderer;
}

ScopedGraphRenderer::~ScopedGraphRenderer() { current_renderer() = previous_; }

}  // namespace kelmotra
