#include "pdf/page_drawing.h"

#include <pango/pangocairo.h>

#include <string>

#include "base/failure.h"

namespace kelmotra::pdf {
namespace {

constexpr double kFooterBaseline = kPageHeight - 28;
constexpr double kFooterSize = 9;

void draw_lines(cairo_t* cr, const TextBlock& text, const Placement& p) {
  PangoLayoutIter* iter = pango_layout_get_iter(text.layout.get());
  double top = text.lines[p.first_line].top;
  for (size_t k = 0; k < p.first_line + p.line_count; ++k) {
    if (k >= p.first_line) {
      const LineBox& line = text.lines[k];
      cairo_move_to(cr, p.x + line.x, p.y + line.baseline - top);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter));
    }
    if (!pango_layout_iter_next_line(iter)) break;
  }
  pango_layout_iter_free(iter);
}

void draw_bullet(cairo_t* cr, const TextBlock& text, const Placement& p) {
  double size = 2.2;
  const LineBox& line = text.lines[p.first_line];
  cairo_arc(cr, p.x - 9, p.y + (line.baseline - line.top) - 3.6, size, 0, 2 * G_PI);
  cairo_fill(cr);
}

void draw_picture(cairo_t* cr, const Picture& picture, bool required, const Placement& p) {
  CairoSurface owned;
  try {
    owned = load_png(picture.path, required);
  } catch (const Failure&) {
    if (required) throw;
    return;  // the logo went away since the layout: its box stays empty
  }
  cairo_surface_t* image = owned.get();
  cairo_save(cr);
  cairo_translate(cr, p.x, p.y);
  cairo_scale(cr, p.width / cairo_image_surface_get_width(image),
              p.height / cairo_image_surface_get_height(image));
  cairo_set_source_surface(cr, image, 0, 0);
  // Smooth scaling in viewers; the pixels stay as they are in the file.
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void draw_rule(cairo_t* cr, const Placement& p) {
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.6, 0.6, 0.6);
  cairo_set_line_width(cr, 0.8);
  cairo_move_to(cr, p.x, p.y + p.height / 2);
  cairo_line_to(cr, p.x + p.width, p.y + p.height / 2);
  cairo_stroke(cr);
  cairo_restore(cr);
}

void draw_footer(cairo_t* cr, size_t page, size_t total) {
  PangoContextHandle context(pango_cairo_create_context(cr));
  TextBlock footer = shape_line(context.get(), "第 " + std::to_string(page + 1) + " 页 / 共 " +
                                                   std::to_string(total) + " 页",
                                kFooterSize);
  PangoRectangle logical{};
  pango_layout_get_extents(footer.layout.get(), nullptr, &logical);
  double width = static_cast<double>(logical.width) / PANGO_SCALE;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  cairo_move_to(cr, (kPageWidth - width) / 2, kFooterBaseline);
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(footer.layout.get(), 0));
  cairo_restore(cr);
}

}  // namespace

void draw_page(cairo_t* cr, const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               const Layout& layout, size_t page) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const Placement& p : layout.pages[page]) {
    const Block& block = blocks[p.block];
    switch (block.kind) {
      case BlockKind::Image:
        draw_picture(cr, pictures[p.block], true, p);
        break;
      case BlockKind::Logo:
        if (pictures[p.block].present) draw_picture(cr, pictures[p.block], false, p);
        break;
      case BlockKind::Rule:
        draw_rule(cr, p);
        break;
      default:
        draw_lines(cr, layout.texts[p.block], p);
        if (block.bullet && p.first_line == 0) draw_bullet(cr, layout.texts[p.block], p);
        break;
    }
  }
  draw_footer(cr, page, layout.pages.size());
}

}  // namespace kelmotra::pdf
