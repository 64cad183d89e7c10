#include "pdf/render_pdf.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <optional>
#include <string_view>

#include "base/display_text.h"
#include "base/failure.h"
#include "base/file_io.h"
#include "base/file_output.h"
#include "base/logger.h"
#include "base/printable.h"
#include "pdf/contents_page.h"
#include "pdf/document.h"
#include "pdf/figure_links.h"
#include "pdf/handles.h"
#include "pdf/image_sources.h"
#include "pdf/outline.h"
#include "pdf/page_drawing.h"
#include "pdf/page_layout.h"
#include "pdf/pdf_assembly.h"
#include "pdf/png_file.h"

namespace kelmotra::pdf {
namespace {

constexpr const char* kTitle = "系统信息报告";
constexpr const char* kLoggerName = "pdf.render_pdf";
constexpr double kCoverTop = 150;  // where the cover's first block starts
// The most pixels a logo may have: decoded, each takes 4 bytes; passed through, a
// viewer decodes it. A logo is shown a few centimetres wide.
constexpr std::uint64_t kLogoPixelBudget = 4000000;
// How often the text is laid out again for the pages its figure links tell.
constexpr int kLinkPasses = 4;

// Where cairo's PDF bytes go: straight to the file, counted; the first error is kept.
struct Sink {
  int fd = -1;
  std::uint64_t bytes = 0;
  int error = 0;
};

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  if (sink->error == 0) {
    sink->error =
        write_all_or_errno(sink->fd, std::string_view(reinterpret_cast<const char*>(data), length));
  }
  if (sink->error != 0) return CAIRO_STATUS_WRITE_ERROR;
  sink->bytes += length;
  return CAIRO_STATUS_SUCCESS;
}

// The document as the PDF shows it: the cover's blocks (the opening blocks, the
// title at cover size, then the run's facts), then the body's blocks.
struct Composed {
  std::vector<Block> blocks;
  size_t body = 0;  // the first block of the body
};

// The period as the cover and the running header show it, with its zone:
// "2026-12-16 23:40:00 至 2026-12-17 23:40:00（UTC+08:00）".
std::string period_text(const PdfInfo& info) {
  return info.period_start + " 至 " + info.period_end +
         (info.zone.empty() ? "" : "（" + info.zone + "）");
}

Block paragraph(const std::string& text) {
  Block block;
  block.runs = {{text, false}};
  return block;
}

// The summary's heading, "### 主要指标摘要".
bool is_summary_heading(const Block& block) {
  if (block.kind != BlockKind::Heading || block.level != 3) return false;
  std::string title;
  for (const TextRun& run : block.runs) title += run.text;
  return title == "主要指标摘要";
}

Composed compose(const std::vector<Block>& blocks, const PdfInfo& info) {
  size_t first_section = 0;
  while (first_section < blocks.size() &&
         !(blocks[first_section].kind == BlockKind::Heading && blocks[first_section].level == 2)) {
    ++first_section;
  }
  if (first_section == blocks.size()) first_section = 0;  // no sections: all is body
  Composed out;
  for (size_t i = 0; i < first_section; ++i) {
    Block block = blocks[i];
    if (block.kind == BlockKind::Heading && block.level == 1) block.level = 0;  // the cover's title
    out.blocks.push_back(block);
  }
  if (!info.host.empty()) out.blocks.push_back(paragraph("主机：" + display_name(info.host)));
  if (!info.period_start.empty()) {
    out.blocks.push_back(paragraph("统计期间：" + period_text(info)));
  }
  if (!info.level_counts.empty()) {
    Block counts = paragraph("检查结果：");
    for (size_t i = 0; i < info.level_counts.size(); ++i) {
      const LevelCount& level = info.level_counts[i];
      if (i > 0) counts.runs.push_back({"　"});
      counts.runs.push_back(
          {level.word + " " + std::to_string(level.count) + " 项", true, true, level.rgb});
    }
    out.blocks.push_back(counts);
  }
  if (!info.verdict.empty()) out.blocks.push_back(paragraph(info.verdict));
  if (!info.generated.empty()) out.blocks.push_back(paragraph("生成时间：" + info.generated));
  out.body = out.blocks.size();
  for (size_t i = first_section; i < blocks.size(); ++i) {
    out.blocks.push_back(blocks[i]);
    if (!info.snapshot_line.empty() && is_summary_heading(blocks[i])) {
      out.blocks.push_back(paragraph(info.snapshot_line));
    }
  }
  return out;
}

// The index of the note of the image at `path` among all image lines, or none.
std::optional<size_t> note_of(const std::string& path, const std::vector<ImageNote>& notes) {
  for (size_t i = 0; i < notes.size(); ++i) {
    if (notes[i].path == path) return i;
  }
  return std::nullopt;
}

// Removes the caption line the text gives under each noted image (the
// paragraph right after it holding only its caption), which the PDF draws
// from the note instead.
void drop_caption_lines(std::vector<Block>& blocks, const std::vector<ImageNote>& notes) {
  for (size_t i = 0; i + 1 < blocks.size(); ++i) {
    if (blocks[i].kind != BlockKind::Image || blocks[i + 1].kind != BlockKind::Paragraph) continue;
    const std::optional<size_t> index = note_of(blocks[i].path, notes);
    if (!index) continue;
    std::string text;
    for (const TextRun& run : blocks[i + 1].runs) text += run.text;
    const size_t first = text.find_first_not_of('\n');
    const size_t last = text.find_last_not_of('\n');
    if (first == std::string::npos) continue;
    if (text.substr(first, last - first + 1) ==
        display_text(figure_caption(static_cast<int>(*index) + 1, notes[*index]))) {
      blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(i) + 1);
    }
  }
}

// A logo's picture: read whole and checked, its image data inflated when they
// could pass through; a logo that fails any check, or that is too large to
// decode, leaves its box empty and one warning.
void find_logo(Picture& picture) {
  try {
    picture.facts = check_png(picture.file, false);
    if (!picture.facts.data_fault.empty()) {
      throw Failure("cannot read image " + picture.file.shown + ": " + picture.facts.data_fault);
    }
    picture.size = picture.facts.size;
    picture.passes_through = picture.facts.passes_through;
    const std::uint64_t pixels = std::uint64_t{picture.size.width} * picture.size.height;
    if (pixels > kLogoPixelBudget) {
      throw Failure("cannot read image " + picture.file.shown + ": " +
                    std::to_string(picture.size.width) + " x " +
                    std::to_string(picture.size.height) + " pixels, more than " +
                    std::to_string(kLogoPixelBudget) + " for a logo");
    }
    picture.present = true;
  } catch (const Failure& e) {
    Logger(kLoggerName).warning(std::string(e.what()) + "; the PDF leaves the logo's box empty");
  }
}

// The picture of every Image and Logo block, each checked whole. A destination
// the sources do not admit becomes a paragraph of its alternative text. A
// figure's number is its image line's place among all image lines, the count the
// report's writer keeps, so a link's text "图 17" names the caption "图 17".
std::vector<Picture> find_pictures(std::vector<Block>& blocks, const ImageSources& sources,
                                   const PdfInfo& info, const std::vector<ImageNote>& notes) {
  std::vector<Picture> pictures(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    Block& block = blocks[i];
    if (block.kind != BlockKind::Image && block.kind != BlockKind::Logo) continue;
    Picture& picture = pictures[i];
    if (block.kind == BlockKind::Logo && !info.logo_readable && block.path == info.logo) continue;
    std::optional<ImageFile> file = sources.find(block.path);
    if (!file) {
      Logger(kLoggerName)
          .warning("image " + printable(block.path) +
                   " is not in the image folder; the PDF shows its text instead");
      Block text = paragraph(block.alt);
      text.indent = block.indent;
      text.bullet = block.bullet;
      block = text;
      continue;
    }
    picture.file = *file;
    if (block.kind == BlockKind::Logo) {
      picture.keeps_shape = true;
      find_logo(picture);
      continue;
    }
    // A graph whose worker checked it has a digest; any other is checked here.
    const std::optional<size_t> index = note_of(block.path, notes);
    const ImageNote* note = index ? &notes[*index] : nullptr;
    picture.facts = check_png(picture.file, true, note != nullptr ? note->png_digest : "");
    if (!picture.facts.data_fault.empty()) {
      Logger(kLoggerName)
          .warning("image " + printable(picture.file.shown) + ": " + picture.facts.data_fault +
                   "; the PDF draws it through cairo");
    }
    picture.size = picture.facts.size;
    picture.passes_through = picture.facts.passes_through;
    picture.present = true;
    if (note != nullptr) picture.caption = figure_caption(static_cast<int>(*index) + 1, *note);
  }
  return pictures;
}

// Removes the half-written PDF: only a regular file, and only while `path` still
// names the file that `fd` wrote.
void remove_written(int fd, const std::string& path) {
  struct stat written {
  }, named{};
  if (::fstat(fd, &written) == 0 && S_ISREG(written.st_mode) &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == written.st_dev &&
      named.st_ino == written.st_ino) {
    ::unlink(path.c_str());
  }
}

// A descriptor that reads the file `fd` writes, opened by `path` and checked to
// be that file.
UniqueFd open_written(int fd, const std::string& path) {
  UniqueFd readable(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
  if (readable.get() < 0) throw Failure(system_error_text("cannot read back " + path, errno));
  struct stat written {
  }, opened{};
  if (::fstat(fd, &written) != 0 || ::fstat(readable.get(), &opened) != 0 ||
      written.st_dev != opened.st_dev || written.st_ino != opened.st_ino) {
    throw Failure("cannot read back " + path + ": the file was replaced while it was written");
  }
  return readable;
}

void check(cairo_status_t status, const std::string& pdf_path) {
  if (status != CAIRO_STATUS_SUCCESS) {
    throw Failure("cannot write " + pdf_path + ": cairo: " + cairo_status_to_string(status));
  }
}

// Paints a placeholder into the box of every passed-through picture on page
// `page` of `layout`, numbered by its place in `passed`, where it is noted.
void paint_placeholders(cairo_t* cr, const Layout& layout, size_t page,
                        const std::vector<Picture>& pictures, std::vector<PassedImage>& passed) {
  for (const Placement& p : layout.pages[page]) {
    const Picture& picture = pictures[p.block];
    if (!picture.present || !picture.passes_through) continue;
    const CairoSurface image = placeholder_image(passed.size());
    const Placement box = picture_box(picture, p);
    cairo_save(cr);
    cairo_translate(cr, box.x, box.y);
    cairo_scale(cr, box.width, box.height);
    cairo_set_source_surface(cr, image.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
    passed.push_back({&picture.file, &picture.facts});
  }
}

// The contents: each level-2 heading of the body, its page counted from `first_body`.
std::vector<ContentsEntry> contents_entries(const Composed& doc, const Layout& body,
                                            size_t first_body) {
  std::vector<ContentsEntry> entries;
  for (const Mark& mark : body.marks) {
    const Block& block = doc.blocks[mark.block];
    if (block.kind != BlockKind::Heading || block.level != 2) continue;
    std::string title;
    for (const TextRun& run : block.runs) title += run.text;
    entries.push_back({title, first_body + mark.page, mark.y});
  }
  return entries;
}

// What drawing leaves for the assembly: the passed-through pictures, in the
// order of their placeholders, and the internal links.
struct Drawn {
  std::vector<PassedImage> passed;
  std::vector<PageLink> links;
};

// Draws the whole document with cairo into `sink`; each passed-through picture's
// box holds a placeholder. One page's shaped text is held at a time.
Drawn draw(Composed& doc, const std::vector<Picture>& pictures, Sink& sink,
           const std::string& pdf_path, const PdfInfo& info, const std::vector<ImageNote>& notes) {
  CairoSurface surface(
      cairo_pdf_surface_create_for_stream(write_bytes, &sink, kPageWidth, kPageHeight));
  check(cairo_surface_status(surface.get()), pdf_path);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, kTitle);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, info.author.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE,
                                 info.create_date.c_str());
  CairoContext cr(cairo_create(surface.get()));
  PangoContextHandle context(pango_cairo_create_context(cr.get()));
  Layout cover = lay_out(doc.blocks, pictures, context.get(), 0, doc.body, kCoverTop);
  Layout body = lay_out(doc.blocks, pictures, context.get(), doc.body, doc.blocks.size());
  const bool has_cover = doc.body > 0;
  size_t cover_pages = has_cover ? cover.pages.size() : 0;

  const size_t contents_pages = contents_page_count(contents_entries(doc, body, 0).size());
  size_t first_body = cover_pages + contents_pages;
  // A link to a figure tells the figure's page, which its own text can move:
  // the pages are written in and the text laid out again until they hold.
  const FigureLinks figure_links(doc.blocks, pictures);
  auto place_of = [&](size_t block) -> std::optional<FigureLinks::Place> {
    for (const Mark& mark : cover.marks) {
      if (has_cover && mark.block == block) return FigureLinks::Place{mark.page, mark.y};
    }
    for (const Mark& mark : body.marks) {
      if (mark.block == block) return FigureLinks::Place{first_body + mark.page, mark.y};
    }
    return std::nullopt;
  };
  for (int pass = 0; pass < kLinkPasses && figure_links.set_pages(doc.blocks, place_of); ++pass) {
    const std::vector<size_t> changed = figure_links.blocks();
    cover = lay_out_again(std::move(cover), changed, doc.blocks, pictures, context.get(), 0,
                          doc.body, kCoverTop);
    body = lay_out_again(std::move(body), changed, doc.blocks, pictures, context.get(), doc.body,
                         doc.blocks.size());
    cover_pages = has_cover ? cover.pages.size() : 0;
    first_body = cover_pages + contents_pages;
  }
  const std::vector<ContentsEntry> entries = contents_entries(doc, body, first_body);
  const size_t total = first_body + body.pages.size();

  std::string header;
  if (!info.host.empty()) header = display_name(info.host);
  if (!info.period_start.empty()) {
    header += (header.empty() ? "" : "　") + period_text(info);
  }
  Drawn out;
  auto add_links = [&out](const std::vector<PageLink>& links) {
    out.links.insert(out.links.end(), links.begin(), links.end());
  };
  for (size_t page = 0; page < cover_pages; ++page) {
    shape_page(cover, doc.blocks, pictures, context.get(), page);
    draw_page(cr.get(), doc.blocks, pictures, cover, page, {page + 1, total, "", false});
    paint_placeholders(cr.get(), cover, page, pictures, out.passed);
    add_links(figure_links.boxes(cover, page, doc.blocks, 0, place_of));
    cairo_show_page(cr.get());
    release_page(cover, page);
  }
  for (size_t page = 0; page < contents_pages; ++page) {
    draw_contents_page(cr.get(), entries, page);
    for (const PageLink& link : contents_links(entries, page, cover_pages + page)) {
      out.links.push_back(link);
    }
    const size_t number = cover_pages + page + 1;
    draw_page(cr.get(), doc.blocks, pictures, Layout{{{}}, {}, {}, {}}, 0,
              {number, total, header, true});
    cairo_show_page(cr.get());
  }
  for (size_t page = 0; page < body.pages.size(); ++page) {
    shape_page(body, doc.blocks, pictures, context.get(), page);
    draw_page(cr.get(), doc.blocks, pictures, body, page,
              {first_body + page + 1, total, header, true});
    paint_placeholders(cr.get(), body, page, pictures, out.passed);
    add_links(figure_links.boxes(body, page, doc.blocks, first_body, place_of));
    cairo_show_page(cr.get());  // writes the page and its images, which are then released
    release_page(body, page);
    check(cairo_status(cr.get()), pdf_path);
  }
  std::vector<Mark> marks;
  if (has_cover) marks = cover.marks;
  for (Mark mark : body.marks) {
    mark.page += first_body;
    marks.push_back(mark);
  }
  add_outline(surface.get(), doc.blocks, marks, notes);
  cr.reset();
  cairo_surface_finish(surface.get());
  if (sink.error != 0) throw Failure(system_error_text("cannot write " + pdf_path, sink.error));
  check(cairo_surface_status(surface.get()), pdf_path);
  return out;
}

}  // namespace

void render_pdf(const std::string& markdown, const std::string& base_folder,
                const std::string& pdf_path, const PdfInfo& info,
                const std::vector<ImageNote>& notes, const std::vector<TextColour>& colours) {
  std::vector<Block> blocks = read_document(markdown, colours, info.tables);
  drop_caption_lines(blocks, notes);
  Composed doc = compose(blocks, info);
  const ImageSources sources(base_folder, info.image_folder, info.logo);
  const std::vector<Picture> pictures = find_pictures(doc.blocks, sources, info, notes);
  UniqueFd fd = create_private_file(pdf_path);
  try {
    Sink sink{fd.get()};
    const Drawn drawn = draw(doc, pictures, sink, pdf_path, info, notes);
    const UniqueFd readable = open_written(fd.get(), pdf_path);
    assemble_pdf(fd.get(), readable.get(), sink.bytes, drawn.passed, drawn.links, pdf_path);
  } catch (...) {
    remove_written(fd.get(), pdf_path);
    throw;
  }
  close_written(std::move(fd), pdf_path);
  Logger(kLoggerName).info("wrote " + pdf_path);
}

}  // namespace kelmotra::pdf
