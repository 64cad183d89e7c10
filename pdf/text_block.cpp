/*
 * Turns runs of text into a pango layout and measures its lines in points. Font, width, wrapping,
 * alignment and spacing are set on the layout, the runs are joined into one string with their bold
 * and coloured stretches as attributes, and the lines are measured last. The returned block owns
 * the layout, and its line boxes describe that same layout.
 */
#include "pdf/text_block.h"

namespace kelmotra::pdf {
namespace {

// The size in points, used for the font and for the line spacing; a heading below level 3 gets 11,
// still above the body's 10.5.
double font_size(const Block& block) {
  // Code, and table cells, which hold six columns of figures in the text width.
  if (block.kind == BlockKind::Code || block.kind == BlockKind::Table) return 9;
  if (block.kind != BlockKind::Heading) return 10.5;
  switch (block.level) {
    case 0:  // the cover's title
      return 28;
    case 1:
      return 20;
    case 2:
      return 15;
    case 3:
      return 12.5;
    default:
      return 11;
  }
}

double points(int pango_units) { return static_cast<double>(pango_units) / PANGO_SCALE; }

// Pango gives even an empty text one line, so the loop reads before it advances and the result is
// never empty.
std::vector<LineBox> line_boxes(PangoLayout* layout) {
  std::vector<LineBox> lines;
  const LayoutIter iter(pango_layout_get_iter(layout));
  do {
    PangoRectangle logical{};
    pango_layout_iter_get_line_extents(iter.get(), nullptr, &logical);
    lines.push_back({points(logical.y), points(logical.y + logical.height),
                     points(pango_layout_iter_get_baseline(iter.get())), points(logical.x)});
  } while (pango_layout_iter_next_line(iter.get()));
  return lines;
}

FontDescription font(const char* face, double size) {
  FontDescription description(pango_font_description_new());
  pango_font_description_set_family(description.get(), face);
  // An absolute size is not scaled by the context's resolution, so 10.5 stays 10.5 units of the
  // page; pango_font_description_set_size would be scaled.
  pango_font_description_set_absolute_size(description.get(), size * PANGO_SCALE);
  return description;
}

}  // namespace

TextBlock shape_text(PangoContext* context, const Block& block, double width) {
  TextBlock shaped{PangoLayoutHandle(pango_layout_new(context)), {}};
  PangoLayout* layout = shaped.layout.get();
  FontDescription face =
      font(block.kind == BlockKind::Code ? kCodeFace : kTextFace, font_size(block));
  if (block.kind == BlockKind::Heading) {
    pango_font_description_set_weight(face.get(), PANGO_WEIGHT_BOLD);
  }
  pango_layout_set_font_description(layout, face.get());
  pango_layout_set_width(layout, static_cast<int>(width * PANGO_SCALE));
  // Breaks between words where it can, and inside a word that is wider than the line by itself,
  // such as a long path.
  pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  pango_layout_set_alignment(layout, block.align == Align::Right    ? PANGO_ALIGN_RIGHT
                                     : block.align == Align::Centre ? PANGO_ALIGN_CENTER
                                                                    : PANGO_ALIGN_LEFT);
  // Pango puts this gap between lines: 10.5 point text gets 3.15 points.
  pango_layout_set_spacing(layout, static_cast<int>(font_size(block) * 0.3 * PANGO_SCALE));

  std::string text;
  const AttributeList attributes(pango_attr_list_new());
  for (const TextRun& run : block.runs) {
    if (run.bold) {
      PangoAttribute* bold = pango_attr_weight_new(PANGO_WEIGHT_BOLD);
      // Attribute ranges are byte offsets into the joined text with the end exclusive, so they are
      // taken before the run is appended: "严重" (6 bytes) after "ab" covers 2 to 8.
      bold->start_index = static_cast<guint>(text.size());
      bold->end_index = static_cast<guint>(text.size() + run.text.size());
      // The list takes ownership of the attribute, so it is not freed here.
      pango_attr_list_insert(attributes.get(), bold);
    }
    if (run.coloured) {
      // Stretches 8-bit channels to pango's 16 bits by a factor of 257: 0xC0 becomes 0xC0C0 and
      // 0xFF becomes 0xFFFF.
      constexpr double kFull = 65535.0 / 255.0;
      PangoAttribute* colour =
          pango_attr_foreground_new(static_cast<guint16>(((run.rgb >> 16) & 0xff) * kFull),
                                    static_cast<guint16>(((run.rgb >> 8) & 0xff) * kFull),
                                    static_cast<guint16>((run.rgb & 0xff) * kFull));
      colour->start_index = static_cast<guint>(text.size());
      colour->end_index = static_cast<guint>(text.size() + run.text.size());
      pango_attr_list_insert(attributes.get(), colour);
    }
    text += run.text;
  }
  pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
  pango_layout_set_attributes(layout, attributes.get());
  // Measured only once the attributes are set, because bold glyphs can change widths and with them
  // the line breaks.
  shaped.lines = line_boxes(layout);
  return shaped;
}

// No width is set, so a long text runs on instead of wrapping; a line feed in it would still start
// a second line.
TextBlock shape_line(PangoContext* context, const std::string& text, double size) {
  TextBlock shaped{PangoLayoutHandle(pango_layout_new(context)), {}};
  FontDescription face = font(kTextFace, size);
  pango_layout_set_font_description(shaped.layout.get(), face.get());
  pango_layout_set_text(shaped.layout.get(), text.c_str(), static_cast<int>(text.size()));
  shaped.lines = line_boxes(shaped.layout.get());
  return shaped;
}

}  // namespace kelmotra::pdf
