#include "pdf/pdf_assembly.h"

#include <cairo-pdf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <qpdf/JSON.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFWriter.hh>
#include <regex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "base/unique_fd.h"
#include "pdf_tools.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

using namespace testing_support;

// A graph's file and its check, as the renderer's pictures hold them.
struct CheckedGraph {
  pdf::ImageFile file;
  pdf::PngFacts facts;
};

// What the assembly is handed: each graph's file and facts where they are held.
std::vector<pdf::PassedImage> passed(const std::vector<CheckedGraph>& graphs) {
  std::vector<pdf::PassedImage> images;
  images.reserve(graphs.size());
  for (const CheckedGraph& graph : graphs) images.push_back({&graph.file, &graph.facts});
  return images;
}

// Two pages drawn by cairo, the first with two placeholders, the second with
// one, and an outline entry; returns the images in placeholder order.
std::vector<CheckedGraph> draw_placeholders(const std::string& path, const TempFolder& root) {
  const std::vector<std::pair<int, int>> sizes = {{60, 30}, {40, 40}, {90, 20}};
  std::vector<CheckedGraph> images;
  cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 595, 842);
  cairo_t* cr = cairo_create(surface);
  for (size_t i = 0; i < sizes.size(); ++i) {
    const std::string png = root / ("g" + std::to_string(i) + ".png");
    write_png(png, sizes[i].first, sizes[i].second);
    pdf::ImageFile file{AT_FDCWD, png, png};
    images.push_back({file, pdf::check_png(file, true)});
    if (i == 2) cairo_show_page(cr);
    cairo_move_to(cr, 50, 40);
    cairo_show_text(cr, ("page text " + std::to_string(i)).c_str());
    const pdf::CairoSurface placeholder = pdf::placeholder_image(i);
    cairo_save(cr);
    cairo_translate(cr, 50, 100 + 300 * static_cast<double>(i % 2));
    cairo_scale(cr, sizes[i].first * 4, sizes[i].second * 4);
    cairo_set_source_surface(cr, placeholder.get(), 0, 0);
    cairo_paint(cr);
    cairo_restore(cr);
  }
  cairo_show_page(cr);
  cairo_pdf_surface_add_outline(surface, CAIRO_PDF_OUTLINE_ROOT, "first", "page=1",
                                CAIRO_PDF_OUTLINE_FLAG_OPEN);
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  EXPECT_EQ(cairo_surface_status(surface), CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(surface);
  return images;
}

// What cairo 1.16 writes (a cross-reference table) and what later cairo writes
// (cross-reference streams, the catalog inside an object stream): the update
// replaces every placeholder by its graph's own PNG data, keeps the text and
// opens the outline in zh-CN; qpdf finds nothing wrong with the file.
TEST(PdfAssemblyTest, GraphsReplaceTheirPlaceholders) {
  for (const bool object_streams : {false, true}) {
    SCOPED_TRACE(object_streams ? "cross-reference streams" : "cross-reference table");
    TempFolder root("assembly");
    const std::string pdf = root / "out.pdf";
    const std::string drawn = root / "drawn.pdf";
    const std::vector<CheckedGraph> images = draw_placeholders(drawn, root);
    if (object_streams) {
      QPDF source;
      source.processFile(drawn.c_str());
      QPDFWriter writer(source, pdf.c_str());
      writer.setObjectStreamMode(qpdf_o_generate);
      writer.write();
    } else {
      ASSERT_EQ(::rename(drawn.c_str(), pdf.c_str()), 0);
    }
    const UniqueFd written(::open(pdf.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
    const UniqueFd readable(::open(pdf.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st {};
    ASSERT_EQ(::fstat(readable.get(), &st), 0);
    pdf::assemble_pdf(written.get(), readable.get(), static_cast<std::uint64_t>(st.st_size),
                      passed(images), {}, pdf);

    const std::string check = pdf_tool("qpdf", {"--check", pdf});
    EXPECT_NE(check.find("No syntax or stream encoding errors found"), std::string::npos) << check;
    const std::vector<PdfImage> found = pdf_images(pdf);
    ASSERT_EQ(found.size(), images.size());
    for (size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].page, i < 2 ? 1 : 2) << "image " << i;
      EXPECT_EQ(found[i].width, static_cast<int>(images[i].facts.size.width)) << "image " << i;
      EXPECT_EQ(found[i].height, static_cast<int>(images[i].facts.size.height)) << "image " << i;
      EXPECT_EQ(found[i].encoding, "image") << "image " << i << " is not lossless";
    }
    EXPECT_NE(pdf_text(pdf).find("page text 2"), std::string::npos);
    const std::string trailer = pdf_tool("qpdf", {"--show-object=trailer", pdf});
    std::smatch root_object;
    ASSERT_TRUE(std::regex_search(trailer, root_object, std::regex(R"(/Root ([0-9]+) 0 R)")))
        << trailer;
    const std::string catalog = pdf_tool("qpdf", {"--show-object=" + root_object[1].str(), pdf});
    EXPECT_NE(catalog.find("/PageMode /UseOutlines"), std::string::npos) << catalog;
    EXPECT_NE(catalog.find("/Lang (zh-CN)"), std::string::npos) << catalog;
    EXPECT_NE(catalog.find("/Outlines"), std::string::npos) << catalog;
  }
}

// A graph that changed after it was checked fails the PDF, naming the file.
TEST(PdfAssemblyTest, GraphChangedAfterItsCheckFails) {
  TempFolder root("assembly");
  const std::string pdf = root / "out.pdf";
  const std::vector<CheckedGraph> images = draw_placeholders(pdf, root);
  write_png(images[1].file.name, 41, 40);
  const UniqueFd written(::open(pdf.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  const UniqueFd readable(::open(pdf.c_str(), O_RDONLY | O_CLOEXEC));
  struct stat st {};
  ASSERT_EQ(::fstat(readable.get(), &st), 0);
  try {
    pdf::assemble_pdf(written.get(), readable.get(), static_cast<std::uint64_t>(st.st_size),
                      passed(images), {}, pdf);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()).rfind("cannot read image " + images[1].file.shown + ": ", 0),
              0u)
        << e.what();
  }
}

}  // namespace
}  // namespace kelmotra
