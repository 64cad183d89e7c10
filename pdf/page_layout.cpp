#include "pdf/page_layout.h"

#include <algorithm>
#include <tuple>
#include <utility>

namespace kelmotra::pdf {
namespace {

constexpr double kIndentStep = 18;  // per list level
constexpr double kCssPixel = 0.75;  // points per CSS pixel
constexpr double kRuleHeight = 14;
constexpr double kTextHeight = kTextBottom - kMargin;

bool is_text(const Block& block) {
  return block.kind == BlockKind::Heading || block.kind == BlockKind::Paragraph ||
         block.kind == BlockKind::Code;
}

double space_before(const Block& block) {
  if (block.kind != BlockKind::Heading) return 0;
  return block.level <= 1 ? 6 : block.level == 2 ? 16 : 10;
}

double space_after(const Block& block) {
  switch (block.kind) {
    case BlockKind::Heading:
      return 6;
    case BlockKind::Image:
    case BlockKind::Logo:
      return 8;
    case BlockKind::Rule:
      return 0;
    default:
      return 7;
  }
}

class Layouter {
 public:
  Layouter(const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
           PangoContext* context, size_t from, size_t to, double top)
      : blocks_(blocks),
        pictures_(pictures),
        from_(from),
        to_(std::min(to, blocks.size())),
        y_(top) {
    out_.texts.resize(blocks.size());
    for (size_t i = from_; i < to_; ++i) {
      if (is_text(blocks[i])) {
        out_.texts[i] = shape_text(context, blocks[i], width_of(i));
      } else if (blocks[i].kind == BlockKind::Image && !pictures[i].caption.empty()) {
        Block caption;
        caption.runs = {{pictures[i].caption, false}};
        out_.texts[i] = shape_text(context, caption, width_of(i));
      }
    }
    out_.pages.emplace_back();
  }

  Layout run() {
    for (size_t i = from_; i < to_; ++i) {
      const Block& block = blocks_[i];
      double before = at_top() ? 0 : space_before(block);
      if (block.kind == BlockKind::Paragraph || block.kind == BlockKind::Code) {
        place_lines(i);
      } else {
        // A heading takes along the first piece of what follows it.
        double need = before +
                      (block.kind == BlockKind::Image ? picture_and_caption(i) : whole_height(i)) +
                      (block.kind == BlockKind::Heading ? space_after(block) + follow(i + 1) : 0);
        if (y_ + need > kTextBottom && !at_top()) {
          new_page();
          before = 0;
        }
        y_ += before;
        place(i, 0, text_lines(i));
        if (block.kind == BlockKind::Heading || block.kind == BlockKind::Image) {
          out_.marks.push_back({i, out_.pages.size() - 1, y_});
        }
        y_ += whole_height(i);
        if (block.kind == BlockKind::Image && !out_.texts[i].lines.empty()) {
          y_ += kCaptionGap + out_.texts[i].lines.back().bottom;
        }
      }
      y_ += space_after(block);
    }
    return std::move(out_);
  }

 private:
  bool at_top() const { return out_.pages.back().empty(); }

  void new_page() {
    out_.pages.emplace_back();
    y_ = kMargin;
  }

  double left_of(size_t i) const { return kMargin + kIndentStep * blocks_[i].indent; }
  double width_of(size_t i) const { return kTextWidth - kIndentStep * blocks_[i].indent; }
  size_t text_lines(size_t i) const { return out_.texts[i].lines.size(); }

  // The drawn size of a picture block in points.
  std::pair<double, double> picture_size(size_t i) const {
    const Block& block = blocks_[i];
    const PngSize& png = pictures_[i].size;
    double available = width_of(i);
    double w = 0, h = 0;
    if (block.kind == BlockKind::Logo) {
      bool known = pictures_[i].present && png.width > 0;
      double natural_w = known ? png.width : 200, natural_h = known ? png.height : 100;
      w = block.width > 0 ? block.width
                          : (block.height > 0 ? block.height * natural_w / natural_h : natural_w);
      h = block.height > 0 ? block.height : w * natural_h / natural_w;
      w *= kCssPixel;
      h *= kCssPixel;
      if (w > available) {
        h *= available / w;
        w = available;
      }
    } else {
      w = available;
      h = w * png.height / png.width;
    }
    if (h > kTextHeight) {
      w *= kTextHeight / h;
      h = kTextHeight;
    }
    return {w, h};
  }

  double whole_height(size_t i) const {
    switch (blocks_[i].kind) {
      case BlockKind::Image:
      case BlockKind::Logo:
        return picture_size(i).second;
      case BlockKind::Rule:
        return kRuleHeight;
      default:
        return out_.texts[i].lines.empty() ? 0 : out_.texts[i].lines.back().bottom;
    }
  }

  // A picture and its caption, which share a page.
  double picture_and_caption(size_t i) const {
    const std::vector<LineBox>& caption = out_.texts[i].lines;
    return whole_height(i) + (caption.empty() ? 0 : kCaptionGap + caption.back().bottom);
  }

  // The height that must share the page with a heading just before block i.
  double follow(size_t i) const {
    if (i >= to_) return 0;
    const Block& block = blocks_[i];
    if (block.kind == BlockKind::Heading) {
      return space_before(block) + whole_height(i) + space_after(block) + follow(i + 1);
    }
    if (block.kind == BlockKind::Paragraph || block.kind == BlockKind::Code) {
      return out_.texts[i].lines.empty() ? 0 : out_.texts[i].lines.front().bottom;
    }
    return blocks_[i].kind == BlockKind::Image ? picture_and_caption(i) : whole_height(i);
  }

  void place(size_t i, size_t first_line, size_t line_count) {
    Placement p;
    p.block = i;
    p.x = left_of(i);
    p.y = y_;
    p.first_line = first_line;
    p.line_count = line_count;
    if (blocks_[i].kind == BlockKind::Image || blocks_[i].kind == BlockKind::Logo) {
      std::tie(p.width, p.height) = picture_size(i);
    } else {
      p.width = width_of(i);
      p.height = whole_height(i);
    }
    out_.pages.back().push_back(p);
  }

  // Places a paragraph or code block line by line, starting a page where one is full.
  void place_lines(size_t i) {
    const std::vector<LineBox>& lines = out_.texts[i].lines;
    size_t first = 0;
    double origin = y_;  // where the block's top would be on this page
    for (size_t k = 0; k < lines.size(); ++k) {
      if (origin + lines[k].bottom > kTextBottom && (k > first || !at_top())) {
        if (k > first) place_piece(i, first, k, origin);
        new_page();
        origin = kMargin - lines[k].top;
        first = k;
      }
    }
    place_piece(i, first, lines.size(), origin);
    y_ = origin + lines.back().bottom;
  }

  void place_piece(size_t i, size_t first, size_t end, double origin) {
    const std::vector<LineBox>& lines = out_.texts[i].lines;
    Placement p;
    p.block = i;
    p.x = left_of(i);
    p.y = origin + lines[first].top;
    p.width = width_of(i);
    p.height = lines[end - 1].bottom - lines[first].top;
    p.first_line = first;
    p.line_count = end - first;
    out_.pages.back().push_back(p);
  }

  const std::vector<Block>& blocks_;
  const std::vector<Picture>& pictures_;
  size_t from_;
  size_t to_;
  Layout out_;
  double y_;
};

}  // namespace

Layout lay_out(const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               PangoContext* context, size_t from, size_t to, double top) {
  return Layouter(blocks, pictures, context, from, to, top).run();
}

}  // namespace kelmotra::pdf
