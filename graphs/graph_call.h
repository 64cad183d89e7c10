#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace kelmotra {

// Draws graphs from argument lists whose first text is the image path, maybe
// asynchronously. An interface because tests record argument lists instead of
// drawing and the run draws through a pool of worker processes.
class GraphRenderer {
 public:
  virtual ~GraphRenderer() = default;
  // Draws the graph, or hands it on to be drawn; throws Failure carrying the
  // library's message and the image path (maybe of a graph handed on earlier).
  virtual void draw(const std::vector<std::string>& args) = 0;
  // True when the graphs are drawn by other processes, so this process's own
  // librrd calls (the checks' reads) may run on another thread meanwhile.
  virtual bool out_of_process() const { return false; }
  // Returns once every graph handed on is drawn; throws the Failure of the first
  // one, in handing order, that could not be drawn. Drawing in place: nothing to wait for.
  virtual void finish() {}
  // Once `image` is drawn: the digest (content_digest) of its PNG when the
  // process that drew it found the file sound (check_png_data), else "" (not
  // sound, or drawn by no such check). The digest is handed over, not kept:
  // asked again, the answer is "".
  virtual std::string take_checked_digest(const std::string& /*image*/) { return ""; }
};

// Draws with librrd in this process: every file a DEF element names passes
// our own header reader first (read_rrd_header: a step of 0, an archive beyond
// the clock, a file shorter than its archives refuse it), then the library
// renders into memory (file name "-"), the PNG bytes are checked
// (check_png_data) and written to the image path with write_file. A file locked
// by its writer (collectd mid-update) is waited for up to 2 s. Returns the
// written bytes' content_digest when the check passed, "" when it did not (the
// PDF then decodes the image itself). Throws Failure "cannot draw graph
// {image}: {library's message}" (or "cannot draw graph {image}: cannot read
// {file}: {reason}" for a refused header) or write_file's.
std::string draw_with_librrd(const std::vector<std::string>& args);

// librrd's graph operation, in-process and synchronous; keeps each image's digest
// until it is taken.
class LibrrdRenderer : public GraphRenderer {
 public:
  void draw(const std::vector<std::string>& args) override;
  std::string take_checked_digest(const std::string& image) override;

 private:
  std::unordered_map<std::string, std::string> digests_;  // image path, digest
};

}  // namespace kelmotra
