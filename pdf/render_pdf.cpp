#include "pdf/render_pdf.h"

#include <cairo-pdf.h>
#include <malloc.h>
#include <pango/pangocairo.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>

#include "pdf/document.h"
#include "pdf/handles.h"
#include "pdf/outline.h"
#include "pdf/page_drawing.h"
#include "pdf/page_layout.h"
#include "pdf/png_file.h"
#include "base/file_io.h"
#include "base/file_output.h"
#include "base/logger.h"
#include "base/failure.h"

namespace kelmotra::pdf {
namespace {

constexpr const char* kTitle = "系统信息报告";
constexpr const char* kLoggerName = "pdf.render_pdf";

// Where cairo's PDF bytes go: the file, and the first write error.
struct Sink {
  UniqueFd fd;
  int error = 0;
};

cairo_status_t write_bytes(void* closure, const unsigned char* data, unsigned int length) {
  auto* sink = static_cast<Sink*>(closure);
  // No exception may pass through cairo: the first error is kept for `check`.
  if (sink->error == 0) {
    sink->error = write_all_or_errno(
        sink->fd.get(), std::string_view(reinterpret_cast<const char*>(data), length));
  }
  return sink->error == 0 ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_WRITE_ERROR;
}

std::string resolve(const std::string& base_folder, const std::string& path) {
  if (path.empty() || path.front() == '/' || base_folder.empty()) return path;
  return base_folder.back() == '/' ? base_folder + path : base_folder + "/" + path;
}

// The picture of every Image and Logo block, its size read from the PNG header.
std::vector<Picture> find_pictures(const std::vector<Block>& blocks, const std::string& base_folder) {
  std::vector<Picture> pictures(blocks.size());
  for (size_t i = 0; i < blocks.size(); ++i) {
    Picture& picture = pictures[i];
    picture.path = resolve(base_folder, blocks[i].path);
    if (blocks[i].kind == BlockKind::Image) {
      picture.size = read_png_size(picture.path, true);
      picture.present = true;
    } else if (blocks[i].kind == BlockKind::Logo) {
      try {
        picture.size = read_png_size(picture.path, false);
        picture.present = true;
      } catch (const Failure& e) {
        Logger(kLoggerName).warning(std::string(e.what()) + "; the PDF leaves the logo's box empty");
      }
    }
  }
  return pictures;
}

// Removes the half-written PDF: only a regular file, and only while `path` still
// names the file that `fd` wrote.
void remove_written(int fd, const std::string& path) {
  struct stat written {}, named {};
  if (::fstat(fd, &written) == 0 && S_ISREG(written.st_mode) &&
      ::lstat(path.c_str(), &named) == 0 && named.st_dev == written.st_dev &&
      named.st_ino == written.st_ino) {
    ::unlink(path.c_str());
  }
}

void check(cairo_status_t status, const Sink& sink, const std::string& pdf_path) {
  if (sink.error != 0) throw Failure(system_error_text("cannot write " + pdf_path, sink.error));
  if (status != CAIRO_STATUS_SUCCESS) {
    throw Failure("cannot write " + pdf_path + ": cairo: " + cairo_status_to_string(status));
  }
}

void render(const std::vector<Block>& blocks, const std::vector<Picture>& pictures, Sink& sink,
            const std::string& pdf_path, const PdfInfo& info, const std::vector<ImageNote>& notes) {
  CairoSurface surface(cairo_pdf_surface_create_for_stream(write_bytes, &sink, kPageWidth, kPageHeight));
  check(cairo_surface_status(surface.get()), sink, pdf_path);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_TITLE, kTitle);
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_AUTHOR, info.author.c_str());
  cairo_pdf_surface_set_metadata(surface.get(), CAIRO_PDF_METADATA_CREATE_DATE, info.create_date.c_str());
  CairoContext cr(cairo_create(surface.get()));
  PangoContextHandle context(pango_cairo_create_context(cr.get()));
  const Layout layout = lay_out(blocks, pictures, context.get());
  for (size_t page = 0; page < layout.pages.size(); ++page) {
    draw_page(cr.get(), blocks, pictures, layout, page);
    cairo_show_page(cr.get());  // writes the page and its images, which are then released
    check(cairo_status(cr.get()), sink, pdf_path);
  }
  add_outline(surface.get(), blocks, layout, notes);
  cr.reset();
  cairo_surface_finish(surface.get());
  check(cairo_surface_status(surface.get()), sink, pdf_path);
}

}  // namespace

void render_pdf(const std::string& markdown, const std::string& base_folder,
                const std::string& pdf_path, const PdfInfo& info,
                const std::vector<ImageNote>& notes, const std::vector<TextColour>& colours) {
  // Each image takes a few MB of buffers (pixels, compressed stream) that are freed
  // at its page's end: keep them in the heap for the next image rather than giving
  // them back to the kernel and faulting them in again, which cost a third of the time.
  ::mallopt(M_MMAP_THRESHOLD, 32 << 20);
  ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
  const std::vector<Block> blocks = read_document(markdown, colours);
  const std::vector<Picture> pictures = find_pictures(blocks, base_folder);
  Sink sink;
  sink.fd = create_private_file(pdf_path);
  try {
    render(blocks, pictures, sink, pdf_path, info, notes);
  } catch (...) {
    remove_written(sink.fd.get(), pdf_path);
    throw;
  }
  close_written(std::move(sink.fd), pdf_path);
  Logger(kLoggerName).info("wrote " + pdf_path);
}

}  // namespace kelmotra::pdf
