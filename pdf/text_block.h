#pragma once

#include <pango/pango.h>

#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/handles.h"

namespace kelmotra::pdf {

// The report's faces: WenQuanYi Micro Hei for text, its Mono face for code.
constexpr const char* kTextFace = "WenQuanYi Micro Hei";
constexpr const char* kCodeFace = "WenQuanYi Micro Hei Mono";

// One laid-out line of a text block, in points from the block's top.
struct LineBox {
  double top = 0;
  double bottom = 0;
  double baseline = 0;
  double x = 0;  // the line's left edge from the block's left edge
};

// A text block shaped by pango at a given width, with its lines.
struct TextBlock {
  PangoLayoutHandle layout;
  std::vector<LineBox> lines;
};

// Shapes the text of a Heading, Paragraph or Code block `width` points wide:
// headings larger and bold, bold runs bold, code in the monospace face, each
// line placed in the width as the block's alignment says.
TextBlock shape_text(PangoContext* context, const Block& block, double width);

// Shapes a single line of plain text in the text face at `size` points.
TextBlock shape_line(PangoContext* context, const std::string& text, double size);

}  // namespace kelmotra::pdf
