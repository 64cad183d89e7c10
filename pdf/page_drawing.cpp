/*
 * Draws one laid-out page on a cairo context. draw_page walks the page's placements, and each
 * placement's block number indexes the blocks, pictures, shaped texts and tables alike, so these
 * must match and the texts must be shaped beforehand. The block's kind chooses the helper; header
 * and footer come last. Helpers that change colour or scale save and restore the cairo state, so
 * the black set at the start holds for the text that follows.
 */
#include "pdf/page_drawing.h"

#include <pango/pangocairo.h>

#include <string>

#include "base/failure.h"
#include "base/logger.h"
#include "pdf/table_drawing.h"

namespace kelmotra::pdf {
namespace {

// Baselines count from the page's top, as y grows downwards: the footer's stands 28 points above
// the bottom edge.
constexpr double kFooterBaseline = kPageHeight - 28;
constexpr double kFooterSize = 9;
constexpr double kHeaderBaseline = 36;
constexpr double kHeaderSize = 8;

void draw_bullet(cairo_t* cr, const TextBlock& text, const Placement& p) {
  double size = 2.2;
  const LineBox& line = text.lines[p.first_line];
  cairo_new_sub_path(cr);  // not joined to where the text ended
  // draw_lines puts the first line's top at p.y, so baseline minus top finds its baseline; the
  // dot's centre sits 3.6 above that, and 9 left of the text.
  cairo_arc(cr, p.x - 9, p.y + (line.baseline - line.top) - 3.6, size, 0, 2 * G_PI);
  cairo_fill(cr);
}

void draw_picture(cairo_t* cr, const Picture& picture, bool required, const Placement& box) {
  CairoSurface owned;
  try {
    owned = load_png(picture.file, required);
  } catch (const Failure& e) {
    if (required) throw;
    // A logo whose header was sound but whose data is not: its box stays empty.
    Logger("pdf.page_drawing")
        .warning(std::string(e.what()) + "; the PDF leaves the logo's box empty");
    return;
  }
  cairo_surface_t* image = owned.get();
  const Placement p = picture_box(picture, box);
  cairo_save(cr);
  // Moving before scaling keeps p.x and p.y in page units. The scale then maps pixels to the box:
  // 1200 pixels across a width of 480 give 0.4.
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

void draw_caption(cairo_t* cr, const TextBlock& caption, const Placement& p) {
  // draw_lines reads the first line without a check, so a caption with no lines must stop here.
  if (caption.lines.empty()) return;
  Placement below = p;
  below.y = p.y + p.height + kCaptionGap;
  below.first_line = 0;
  below.line_count = caption.lines.size();
  draw_lines(cr, caption, below);
}

}  // namespace

void draw_lines(cairo_t* cr, const TextBlock& text, const Placement& p) {
  const LayoutIter iter(pango_layout_get_iter(text.layout.get()));
  double top = text.lines[p.first_line].top;
  for (size_t k = 0; k < p.first_line + p.line_count; ++k) {
    if (k >= p.first_line) {
      const LineBox& line = text.lines[k];
      cairo_move_to(cr, p.x + line.x, p.y + line.baseline - top);
      pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(iter.get()));
    }
    if (!pango_layout_iter_next_line(iter.get())) break;
  }
}

void draw_small_line(cairo_t* cr, const std::string& text, double size, double x, double baseline) {
  PangoContextHandle context(pango_cairo_create_context(cr));
  TextBlock line = shape_line(context.get(), text, size);
  PangoRectangle logical{};
  pango_layout_get_extents(line.layout.get(), nullptr, &logical);
  double width = static_cast<double>(logical.width) / PANGO_SCALE;
  cairo_save(cr);
  cairo_set_source_rgb(cr, 0.35, 0.35, 0.35);
  // A negative x asks for centring on the page, which is why the text is measured first.
  cairo_move_to(cr, x < 0 ? (kPageWidth - width) / 2 : x, baseline);
  pango_cairo_show_layout_line(cr, pango_layout_get_line_readonly(line.layout.get(), 0));
  cairo_restore(cr);
}

void draw_page(cairo_t* cr, const std::vector<Block>& blocks, const std::vector<Picture>& pictures,
               const Layout& layout, size_t page, const PageFrame& frame) {
  cairo_set_source_rgb(cr, 0, 0, 0);
  for (const Placement& p : layout.pages[page]) {
    const Block& block = blocks[p.block];
    switch (block.kind) {
      case BlockKind::Image:
        // A picture that passes through is not painted here, but its caption still is.
        if (!pictures[p.block].passes_through) draw_picture(cr, pictures[p.block], true, p);
        draw_caption(cr, layout.texts[p.block], p);
        break;
      case BlockKind::Logo:
        if (pictures[p.block].present && !pictures[p.block].passes_through) {
          draw_picture(cr, pictures[p.block], false, p);
        }
        break;
      case BlockKind::Rule:
        draw_rule(cr, p);
        break;
      case BlockKind::Table:
        draw_table_row(cr, block.table, layout.tables[p.block], p);
        break;
      default:
        draw_lines(cr, layout.texts[p.block], p);
        // A list item continued on another page starts there at a later line, so the bullet is not
        // drawn twice.
        if (block.bullet && p.first_line == 0) draw_bullet(cr, layout.texts[p.block], p);
        break;
    }
  }
  if (!frame.header.empty())
    draw_small_line(cr, frame.header, kHeaderSize, kMargin, kHeaderBaseline);
  if (frame.footer) {
    draw_small_line(
        cr,
        "第 " + std::to_string(frame.number) + " 页 / 共 " + std::to_string(frame.total) + " 页",
        kFooterSize, -1, kFooterBaseline);
  }
}

}  // namespace kelmotra::pdf
