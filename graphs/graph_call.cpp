#include "graphs/graph_call.h"

#include <fcntl.h>
#include <rrd.h>

#include <cstring>
#include <memory>
#include <set>

#include "base/content_digest.h"
#include "base/failure.h"
#include "base/file_output.h"
#include "base/png_data.h"
#include "base/printable.h"
#include "base/unique_fd.h"
#include "rrd/lock_retry.h"
#include "rrd/rrd_header.h"

namespace kelmotra {
namespace {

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

// Frees what one graph call returns.
struct InfoFree {
  void operator()(rrd_info_t* info) const { rrd_info_free(info); }
};
using GraphInfo = std::unique_ptr<rrd_info_t, InfoFree>;

// One graph call drawing into memory; false with `message` set when the library
// failed. The argument vector is built anew for each call, since the library's
// option parser may reorder it.
bool call_librrd(const std::vector<std::string>& args, std::string& png, std::string& message) {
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
  const GraphInfo info(rrd_graph_v(static_cast<int>(argv.size() - 1), argv.data()));
  bool failed = !info || rrd_test_error();
  message = failed && rrd_test_error() ? rrd_get_error() : "unknown error";
  png = failed ? "" : image_bytes(info.get());
  rrd_clear_error();
  if (!failed && png.empty()) {
    failed = true;
    message = "the library returned no image";
  }
  return !failed;
}

// The files the DEF elements of `args` name ("DEF:{name}={file}:{source}:{cf}",
// each ':' of the file written "\:"), each once.
std::set<std::string> drawn_files(const std::vector<std::string>& args) {
  std::set<std::string> files;
  for (size_t i = 1; i < args.size(); ++i) {
    const std::string& element = args[i];
    if (element.rfind("DEF:", 0) != 0) continue;
    const size_t equals = element.find('=');
    if (equals == std::string::npos) continue;
    std::string file;
    for (size_t at = equals + 1; at < element.size() && element[at] != ':'; ++at) {
      if (element[at] == '\\' && at + 1 < element.size() && element[at + 1] == ':') ++at;
      file += element[at];
    }
    files.insert(file);
  }
  return files;
}

// Throws Failure "cannot read {file}: {reason}" for the first file of `files`
// whose header read_rrd_header refuses, so that librrd never divides by a step
// of 0 or allocates what a crafted header claims. A file that cannot be opened
// is left to librrd, which names it in its own message.
void check_headers(const std::set<std::string>& files) {
  for (const std::string& file : files) {
    const UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    if (fd.get() >= 0) read_rrd_header(fd.get(), printable(file));
  }
}

}  // namespace

std::string draw_with_librrd(const std::vector<std::string>& args) {
  if (args.empty()) throw Failure("cannot draw a graph: empty argument list");
  try {
    check_headers(drawn_files(args));
  } catch (const Failure& e) {
    throw Failure("cannot draw graph " + args.front() + ": " + e.what());
  }
  std::string png;
  const std::string message =
      call_retrying_locked([&](std::string& text) { return call_librrd(args, png, text); });
  if (!message.empty()) throw Failure("cannot draw graph " + args.front() + ": " + message);
  // Checked while the bytes are still in memory, so the digest is of what was checked.
  PngLayout layout;
  const bool sound = check_png_data(png, layout).empty();
  write_file(args.front(), png);
  return sound ? content_digest(png) : "";
}

void LibrrdRenderer::draw(const std::vector<std::string>& args) {
  std::string digest = draw_with_librrd(args);
  digests_[args.front()] = std::move(digest);
}

std::string LibrrdRenderer::take_checked_digest(const std::string& image) {
  const auto found = digests_.find(image);
  if (found == digests_.end()) return "";
  std::string digest = std::move(found->second);
  digests_.erase(found);
  return digest;
}

}  // namespace kelmotra
