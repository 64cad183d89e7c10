#pragma once

#include <string>
#include <vector>

namespace kelmotra {

// Draws one graph from an argument list whose first text is the image path.
// An interface only because tests record argument lists instead of drawing.
class GraphRenderer {
 public:
  virtual ~GraphRenderer() = default;
  // Draws the graph; throws Failure carrying the library's message and the image path.
  virtual void draw(const std::vector<std::string>& args) = 0;
};

// librrd's graph operation, in-process.
class LibrrdRenderer : public GraphRenderer {
 public:
  void draw(const std::vector<std::string>& args) override;
};

// Draws through the renderer in force: librrd unless a test installed another.
void draw_graph(const std::vector<std::string>& args);

// Puts `renderer` in force for its lifetime, then restores the one before.
class ScopedGraphRenderer {
 public:
  explicit ScopedGraphRenderer(GraphRenderer& renderer);
  ~ScopedGraphRenderer();
  ScopedGraphRenderer(const ScopedGraphRenderer&) = delete;
  ScopedGraphRenderer& operator=(const ScopedGraphRenderer&) = delete;

 private:
  GraphRenderer* previous_;
};

}  // namespace kelmotra
