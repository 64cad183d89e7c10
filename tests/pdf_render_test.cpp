#include <cairo-pdf.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/content_digest.h"
#include "base/failure.h"
#include "base/unique_fd.h"
#include "pdf/pdf_assembly.h"
#include "pdf/png_file.h"
#include "pdf/render_pdf.h"
#include "pdf_objects.h"
#include "pdf_tools.h"
#include "program_run.h"
#include "report/markdown_writer.h"
#include "report/report_outputs.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// What the run tells the renderer in these tests; `logo` as the text names it.
pdf::PdfInfo info(const std::string& logo = "") {
  pdf::PdfInfo out;
  out.author = "Acme";
  out.create_date = "2026-01-02T03:04:05Z";
  out.logo = logo;
  return out;
}

MarkdownWriter::ImageLabel label(const std::string& section, const std::string& subject,
                                 const std::string& kind = "", const std::string& shows = "") {
  return {section, subject, kind, shows, ""};
}

class PdfRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "images"); }
  // Renders the writer's text to root/REPORT.md.pdf, images resolved from root.
  void render(const MarkdownWriter& writer, const std::string& logo = "") {
    pdf::PdfInfo run = info(logo);
    run.author = "Acme 公司";
    run.create_date = "2026-01-02T03:04:05+08:00";
    pdf::render_pdf(writer.content(), root_.path(), pdf_, run, writer.image_notes());
  }
  TempFolder root_{"pdf"};
  const std::string pdf_ = root_ / "REPORT.md.pdf";
};

// The outline files graphs under the process or interface their notes name,
// whatever the file names hold (a process named like an interface graph,
// "a_if_b"), once per subject, a bare number after its kind, in the order the
// body shows them (so the bookmarks never jump back); an image without a note
// has no entry.
TEST_F(PdfRenderTest, OutlineSubjectsComeFromTheNotesInTheBodysOrder) {
  struct Graph {
    std::string section, file, subject, kind;
  };
  const std::vector<Graph> graphs = {
      {"CPU利用率", "cpu-0.png", "0", "处理器"},
      {"CPU利用率", "cpu-10.png", "10", "处理器"},
      {"CPU利用率", "cpu-2.png", "2", "处理器"},
      {"用户进程监控", "a_if_b_ps_count.png", "a_if_b", ""},
      {"用户进程监控", "worker-10_ps_count.png", "worker-10", "进程"},
      {"用户进程监控", "a_if_b_ps_rss.png", "a_if_b", ""},
      {"用户进程监控", "worker-2_ps_count.png", "worker-2", "进程"},
      {"用户进程监控", "x_ps_y.png", "", ""},
      {"系统网口监控", "eth0_if_octets.png", "eth0", ""},
  };
  MarkdownWriter writer;
  std::string section;
  for (const Graph& graph : graphs) {
    write_png(root_ / ("images/" + graph.file), 300, 150);
    if (graph.section != section) writer.write_header(graph.section, 2);
    section = graph.section;
    if (graph.subject.empty()) {
      writer.write_image("images/" + graph.file);
    } else {
      writer.write_image("images/" + graph.file, "",
                         label(graph.section, graph.subject, graph.kind));
    }
  }
  pdf::render_pdf(writer.content(), root_.path(), pdf_, info(), writer.image_notes());

  const std::vector<OutlineEntry> outline = pdf_outline(pdf_);
  const std::vector<std::pair<std::string, int>> expected = {
      {"CPU利用率", 0},    {"处理器 0", 1}, {"处理器 10", 1}, {"处理器 2", 1},
      {"用户进程监控", 0}, {"a_if_b", 1},   {"worker-10", 1}, {"worker-2", 1},
      {"系统网口监控", 0}, {"eth0", 1}};
  ASSERT_EQ(outline.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(outline[i].title, expected[i].first) << "entry " << i;
    EXPECT_EQ(outline[i].depth, expected[i].second) << outline[i].title;
  }
}

// A process folder named with bytes that are not UTF-8 still gives a PDF: its
// outline entry and any text holding the name show U+FFFD in their place.
TEST_F(PdfRenderTest, NamesThatAreNotUtf8ShowReplacementCharacters) {
  const std::string name = "bad\xff\xfe";
  write_png(root_ / ("images/" + name + "_ps_count.png"), 300, 150);
  MarkdownWriter writer;
  writer.write_header("用户进程监控", 2);
  writer.write_paragraph("进程 " + name);
  writer.write_image("images/" + name + "_ps_count.png", "", label("用户进程监控", name));
  pdf::render_pdf(writer.content(), root_.path(), pdf_, info(), writer.image_notes());

  const std::vector<OutlineEntry> outline = pdf_outline(pdf_);
  ASSERT_EQ(outline.size(), 2U);
  EXPECT_EQ(outline[1].title, "bad\uFFFD\uFFFD");
  EXPECT_NE(pdf_text(pdf_).find("进程 bad\uFFFD\uFFFD"), std::string::npos);
}

// Every construct the report uses, with odd text, shows the HTML's text in the
// same order, with footers, outline, metadata and the embedded CJK font.
TEST_F(PdfRenderTest, EveryConstructShowsTheHtmlText) {
  write_png(root_ / "logo.png", 400, 200);
  write_png(root_ / "images/cpu.png", 600, 300);
  MarkdownWriter writer;
  writer.write_header("系统信息报告");
  writer.write_logo(root_ / "logo.png", "logo");
  writer.write("**公司名称：** Acme <b>* &amp; &lt;x&gt; &copy;<br>");
  writer.write("**地址：** 1 Road\n");
  writer.write_line();
  writer.write_header("报告摘要", 2);
  writer.write_header("主要指标摘要", 3);
  writer.write("\t系统: Linux\n\n\t处理器名称: AMD <EPYC>\n");
  writer.write_list("**CPU信息:**\n\n\tCPU使用率: 12.5%\n\n\t负载: (1.0, 2.0, 3.0)");
  writer.write_list("**内存:**\n\n\t总内存: 23.54 GB");
  writer.write_header("CPU利用率", 2);
  writer.write_image("images/cpu.png");
  writer.write_header("关于本报告", 2);
  std::string long_text;
  for (int i = 0; i < 300; ++i)
    long_text += "第" + std::to_string(i) + "句：长段落 wraps across pages. ";
  writer.write_paragraph(long_text);
  writer.write_paragraph("<span>raw html</span> 5 * 3 _x_ `code`");
  render(writer, root_ / "logo.png");

  expect_same_text(render_html(writer.content()), pdf_);
  const std::string all_text = without_blanks(pdf_text(pdf_));
  for (const char* raw : {"Acme<b>*&<x>©", "<span>rawhtml</span>5*3"}) {
    EXPECT_NE(all_text.find(raw), std::string::npos) << "raw HTML shown as its text: " << raw;
  }
  EXPECT_EQ(all_text.find("检查结果"), std::string::npos) << "no counts given, no counts shown";

  const int pages = std::stoi(pdf_info(pdf_, "Pages"));
  ASSERT_GE(pages, 3) << "the long paragraph should span pages";
  for (int page = 2; page <= pages; ++page) {  // the cover has no footer
    EXPECT_NE(without_blanks(pdf_text(pdf_, page, page))
                  .find("第" + std::to_string(page) + "页/共" + std::to_string(pages) + "页"),
              std::string::npos)
        << "footer of page " << page;
  }
  EXPECT_EQ(pdf_info(pdf_, "Title"), "系统信息报告");
  EXPECT_EQ(pdf_info(pdf_, "Author"), "Acme 公司");
  EXPECT_NE(pdf_info(pdf_, "CreationDate").find("2026"), std::string::npos);

  const std::string fonts = poppler("pdffonts", {pdf_});
  EXPECT_TRUE(std::regex_search(
      fonts, std::regex(R"(\+WenQuanYiMicroHei +CID TrueType +Identity-H +yes +yes +yes)")))
      << fonts;
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\+WenQuanYiMicroHeiMono .* yes +yes +yes)")))
      << "code blocks in the monospace face\n"
      << fonts;

  // Each list bullet is a dot of its own, with no stroke from the text to it.
  size_t dots = 0;
  for (int page = 1; page <= pages; ++page) {
    for (const std::vector<std::string>& path : filled_paths(pdf_, page)) {
      EXPECT_EQ(std::count(path.begin(), path.end(), "l"), 0) << "page " << page;
      dots += std::count(path.begin(), path.end(), "c") >= 2 ? 1 : 0;
    }
  }
  EXPECT_EQ(dots, 2u) << "one dot per list item";

  const std::vector<OutlineEntry> outline = pdf_outline(pdf_);
  const std::vector<std::pair<std::string, int>> expected = {{"系统信息报告", 0},
                                                             {"报告摘要", 0},
                                                             {"主要指标摘要", 1},
                                                             {"CPU利用率", 0},
                                                             {"关于本报告", 0}};
  ASSERT_EQ(outline.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(outline[i].title, expected[i].first) << "entry " << i;
    EXPECT_EQ(outline[i].depth, expected[i].second) << outline[i].title;
  }

  const std::vector<PdfImage> images = pdf_images(pdf_);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[0].width, 400);
  EXPECT_EQ(images[0].x_ppi, 192) << "the logo drawn 200 CSS pixels (150 pt) wide";
  EXPECT_EQ(images[1].width, 600);
  for (const PdfImage& image : images) EXPECT_EQ(image.encoding, "image") << "not lossless";
}

// Image files named with a blank, a colon, parentheses or Chinese reach the
// right picture through their percent-encoded names; the same files named
// absolutely are not opened, each shown as its text with one warning.
TEST_F(PdfRenderTest, OddImageNamesReachTheirImage) {
  const std::vector<std::string> names = {"a b.png", "x:y.png", "p(1).png", "进程 监控.png",
                                          "m (a:b) 中.png"};
  MarkdownWriter writer;
  for (size_t i = 0; i < names.size(); ++i) {
    write_png(root_ / ("images/" + names[i]), 300 + static_cast<int>(i), 100 + static_cast<int>(i));
  }
  for (const std::string& name : names) writer.write_image(root_ / ("images/" + name), "绝对");
  for (const std::string& name : names) writer.write_image("images/" + name);
  // A "%" in a file name is itself encoded in the image line.
  write_png(root_ / "images/100%.png", 333, 111);
  writer.write_image("images/100%.png");
  testing::internal::CaptureStderr();
  render(writer);
  const std::string log = testing::internal::GetCapturedStderr();

  const std::vector<PdfImage> images = pdf_images(pdf_);
  ASSERT_EQ(images.size(), names.size() + 1);
  EXPECT_EQ(images.back().width, 333);
  for (size_t k = 0; k + 1 < images.size(); ++k) {
    EXPECT_EQ(images[k].width, 300 + static_cast<int>(k)) << names[k];
    EXPECT_EQ(images[k].height, 100 + static_cast<int>(k)) << names[k];
  }
  size_t warnings = 0;
  for (size_t at = log.find(" - WARNING - "); at != std::string::npos;
       at = log.find(" - WARNING - ", at + 1))
    ++warnings;
  EXPECT_EQ(warnings, names.size()) << log;
  EXPECT_NE(pdf_text(pdf_).find("绝对"), std::string::npos) << "the alternative text stands in";
}

// A heading with room left below it on a page but none for its image starts the next page.
TEST_F(PdfRenderTest, HeadingAtThePageFootMovesWithItsImage) {
  write_png(root_ / "images/tall.png", 482, 480);  // about 480 pt high at the text width
  MarkdownWriter writer;
  writer.write_header("第一节", 2);
  writer.write_image("images/tall.png");
  writer.write_header("第二节", 2);
  writer.write_image("images/tall.png");
  render(writer);

  // Page 1 is the contents.
  EXPECT_EQ(pdf_info(pdf_, "Pages"), "3");
  EXPECT_EQ(pdf_text(pdf_, 2, 2).find("第二节"), std::string::npos) << "heading left at the foot";
  EXPECT_NE(pdf_text(pdf_, 3, 3).find("第二节"), std::string::npos);
  const std::vector<PdfImage> images = pdf_images(pdf_);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].page, 3);
}

// A logo keeps its shape inside its tag's 200 x 100 box, whatever its own: as
// many pixels per inch across as down, as large as the box allows.
TEST_F(PdfRenderTest, LogoKeepsItsShapeInItsBox) {
  struct Row {
    int width, height;
    int x_ppi;  // 200 CSS pixels are 150 pt; 100 are 75 pt
  };
  const std::vector<Row> rows = {
      {400, 200, 192},  // the box's own shape, filling it
      {600, 200, 288},  // wider: as wide as the box
      {100, 300, 288},  // taller: as tall as the box
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::to_string(row.width) + " x " + std::to_string(row.height));
    write_png(root_ / "logo.png", row.width, row.height);
    MarkdownWriter writer;
    writer.write_header("系统信息报告");
    writer.write_logo(root_ / "logo.png", "logo");
    writer.write_paragraph("正文");
    render(writer, root_ / "logo.png");
    const std::vector<PdfImage> images = pdf_images(pdf_);
    ASSERT_EQ(images.size(), 1u);
    EXPECT_EQ(images[0].x_ppi, images[0].y_ppi) << "drawn at its own shape";
    EXPECT_EQ(images[0].x_ppi, row.x_ppi);
  }
}

// A logo that cannot be read leaves an empty box, one warning naming it, and a PDF.
TEST_F(PdfRenderTest, UnreadableLogoLeavesAnEmptyBox) {
  write_bytes(root_ / "not-a-png.png", "GIF89a");
  write_png(root_ / "whole.png", 40, 20);
  write_bytes(root_ / "cut.png", read_bytes(root_ / "whole.png").substr(0, 50));
  // Headers that claim more pixels than a logo may take, or a valid header over bad data.
  write_bytes(root_ / "huge.png", png_file(100000, 100000, 2, 0, {}, std::string(10, 'x')));
  write_bytes(root_ / "tall.png", png_file(1, 1000000, 6, 0, {}, std::string(10, 'x')));
  write_bytes(root_ / "garbage.png", png_file(4, 4, 6, 0, {}, std::string(10, 'x')));
  const std::vector<std::string> logos = {
      root_ / "missing.png", root_ / "images",   root_ / "not-a-png.png", root_ / "cut.png",
      root_ / "huge.png",    root_ / "tall.png", root_ / "garbage.png"};
  for (const std::string& logo : logos) {
    SCOPED_TRACE(logo);
    MarkdownWriter writer;
    writer.write_header("系统信息报告");
    writer.write_logo(logo, "logo");
    writer.write_paragraph("正文");
    testing::internal::CaptureStderr();
    render(writer, logo);
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t warning = log.find(" - WARNING - ");
    ASSERT_NE(warning, std::string::npos) << log;
    EXPECT_EQ(log.find(" - WARNING - ", warning + 1), std::string::npos) << "more than one\n"
                                                                         << log;
    EXPECT_NE(log.find(logo, warning), std::string::npos) << log;
    EXPECT_TRUE(pdf_images(pdf_).empty());
    expect_same_text(render_html(writer.content()), pdf_);
  }
}

// A logo the run has no copy of is not read, even when the file is there: an
// empty box, no warning (the run has given its own), the same text.
TEST_F(PdfRenderTest, LogoWithoutACopyIsNotRead) {
  write_png(root_ / "logo.png", 400, 200);
  MarkdownWriter writer;
  writer.write_header("系统信息报告");
  writer.write_logo(root_ / "logo.png", "logo", false);
  writer.write_paragraph("正文");
  pdf::PdfInfo run = info(root_ / "logo.png");
  run.logo_readable = false;
  testing::internal::CaptureStderr();
  pdf::render_pdf(writer.content(), root_.path(), pdf_, run, writer.image_notes());
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(log.find(" - WARNING - "), std::string::npos) << log;
  EXPECT_TRUE(pdf_images(pdf_).empty());
  expect_same_text(render_html(writer.content()), pdf_);
}

// An image that cannot be read or a PDF that cannot be written ends the
// rendering with one message naming the file and the reason, and no PDF.
TEST_F(PdfRenderTest, FailuresNameTheFileAndLeaveNoPdf) {
  write_png(root_ / "images/good.png", 100, 50);
  write_bytes(root_ / "images/bad.png", "\x89PNG\r\n\x1a\nnot really");
  write_bytes(root_ / "images/cut.png", read_bytes(root_ / "images/good.png").substr(0, 60));
  std::string flipped = read_bytes(root_ / "images/good.png");
  flipped[flipped.size() - 20] ^= 0x40;  // inside the last IDAT chunk
  write_bytes(root_ / "images/crc.png", flipped);
  fs::create_symlink(root_ / "images/good.png", root_ / "images/link.png");
  struct Row {
    std::string name, image, pdf, message;
  };
  std::vector<Row> rows = {
      {"missing image", "images/none.png", pdf_,
       "cannot read image " + root_ / "images/none.png" + ": No such file or directory"},
      {"not a PNG", "images/bad.png", pdf_,
       "cannot read image " + root_ / "images/bad.png" + ": not a PNG file"},
      {"cut short", "images/cut.png", pdf_, "cannot read image " + root_ / "images/cut.png" + ": "},
      {"wrong CRC", "images/crc.png", pdf_,
       "cannot read image " + root_ / "images/crc.png" + ": chunk "},
      {"symbolic link", "images/link.png", pdf_,
       "cannot read image " + root_ / "images/link.png" + ": is a symbolic link"},
      {"folder missing", "images/good.png", root_ / "no/REPORT.md.pdf",
       "cannot write " + root_ / "no/REPORT.md.pdf" + ": No such file or directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    MarkdownWriter writer;
    writer.write_header("标题");
    writer.write_image(row.image);
    try {
      pdf::render_pdf(writer.content(), root_.path(), row.pdf, info());
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()).rfind(row.message, 0), 0u) << e.what();
    }
    EXPECT_FALSE(fs::exists(pdf_));
  }
}

// A link standing where the PDF goes is replaced by the PDF, never followed.
TEST_F(PdfRenderTest, ALinkInThePdfsPlaceIsReplaced) {
  write_png(root_ / "images/good.png", 100, 50);
  write_bytes(root_ / "elsewhere.pdf", "keep");
  fs::create_symlink(root_ / "elsewhere.pdf", pdf_);
  MarkdownWriter writer;
  writer.write_header("标题");
  writer.write_image("images/good.png");
  pdf::render_pdf(writer.content(), root_.path(), pdf_, info());
  EXPECT_FALSE(fs::is_symlink(pdf_));
  EXPECT_TRUE(fs::is_regular_file(pdf_));
  EXPECT_EQ(read_bytes(root_ / "elsewhere.pdf"), "keep");
}

// An RGB graph PNG goes into the PDF as its own compressed data: the image
// stream holds the IDAT bytes with the PNG predictor, one image object per
// graph, and its pixels are the source's. Images that need decoding (alpha, a
// palette, interlacing) still show, through cairo.
TEST_F(PdfRenderTest, GraphPngsPassThroughUnchangedAndOthersStillShow) {
  write_png(root_ / "images/a.png", 320, 120);
  write_png(root_ / "images/b.png", 300, 100);
  cairo_surface_t* alpha = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 30, 20);
  ASSERT_EQ(cairo_surface_write_to_png(alpha, (root_ / "images/alpha.png").c_str()),
            CAIRO_STATUS_SUCCESS);
  cairo_surface_destroy(alpha);
  write_bytes(root_ / "images/palette.png", png_file(2, 2, 3, 0, std::string("\xff\0\0\0\0\xff", 6),
                                                     std::string("\0\0\1\0\1\0", 6)));
  write_bytes(root_ / "images/interlaced.png",
              png_file(1, 1, 2, 1, {}, std::string("\0\x10\x20\x30", 4)));
  MarkdownWriter writer;
  writer.write_header("图", 2);
  for (const char* name : {"a", "b", "alpha", "palette", "interlaced"}) {
    writer.write_image("images/" + std::string(name) + ".png");
  }
  render(writer);

  std::vector<PdfImage> images = pdf_images(pdf_);
  std::erase_if(images, [](const PdfImage& image) { return image.type == "smask"; });
  ASSERT_EQ(images.size(), 5u);
  for (size_t i = 0; i < 2; ++i) {
    const std::string source = root_ / (i == 0 ? "images/a.png" : "images/b.png");
    SCOPED_TRACE(source);
    EXPECT_EQ(images[i].encoding, "image");
    const std::string object =
        pdf_tool("qpdf", {"--show-object=" + std::to_string(images[i].object), pdf_});
    EXPECT_NE(object.find("/Predictor 15"), std::string::npos) << object;
    EXPECT_NE(object.find("/Length " + std::to_string(png_idat(read_bytes(source)).size())),
              std::string::npos)
        << object;
    const std::string raw = pdf_tool(
        "qpdf", {"--show-object=" + std::to_string(images[i].object), "--raw-stream-data", pdf_});
    EXPECT_EQ(raw, png_idat(read_bytes(source))) << "the stream is the PNG's IDAT data";
  }
  TempFolder extracted("pdfimages");
  poppler("pdfimages", {"-png", pdf_, extracted / "img"});
  EXPECT_EQ(png_pixels(extracted / "img-000.png"), png_pixels(root_ / "images/a.png"));
  EXPECT_EQ(png_pixels(extracted / "img-001.png"), png_pixels(root_ / "images/b.png"));
  for (const PdfImage& image : images) EXPECT_NE(image.encoding, "jpeg");
  EXPECT_EQ(images[3].width, 2) << "the palette image";
  EXPECT_EQ(images[4].width, 1) << "the interlaced image";
}

// RGB rows of `width` pixels, `count` of them, each led by filter byte `filter`.
std::string rgb_rows(std::uint32_t width, std::uint32_t count, char filter = 0) {
  std::string rows;
  for (std::uint32_t y = 0; y < count; ++y) {
    rows += filter;
    for (std::uint32_t x = 0; x < width * 3; ++x) rows += static_cast<char>(x * 7 + y * 13);
  }
  return rows;
}

// Image data that do not hold what their header says never reach the PDF as
// they are. A graph is checked where it was drawn, which hands on the file's
// digest; any other is checked here, and one that fails is drawn through
// cairo (one warning; libpng then refuses what it cannot decode, and the run
// fails naming the file). A logo that fails leaves its box empty with one
// warning. A graph whose bytes differ from its digest fails the run.
TEST_F(PdfRenderTest, ImageDataFaultsNeverPassThrough) {
  enum class Outcome { kPassesThrough, kDrawnByCairo, kFails, kEmptyBox };
  constexpr std::uint32_t kWidth = 20;
  constexpr std::uint32_t kHeight = 10;
  const std::string sound = deflated(rgb_rows(kWidth, kHeight));
  std::string flipped = sound;
  flipped[flipped.size() / 2] ^= 0x55;  // same size, broken inside the stream
  struct Row {
    std::string name;
    std::string idat;     // the file's image data when the PDF is made
    std::string checked;  // the image data the graph's drawer checked ("": none)
    Outcome graph;
    Outcome logo;
    std::string reason;  // in the one warning
  };
  const auto raw_stream = [&](const PdfImage& image) {
    return pdf_tool("qpdf",
                    {"--show-object=" + std::to_string(image.object), "--raw-stream-data", pdf_});
  };
  const std::vector<Row> rows = {
      {"sound", sound, "", Outcome::kPassesThrough, Outcome::kPassesThrough, ""},
      {"sound, checked by its drawer", sound, sound, Outcome::kPassesThrough,
       Outcome::kPassesThrough, ""},
      {"not zlib", "no zlib stream here", "", Outcome::kFails, Outcome::kEmptyBox,
       "no sound zlib stream"},
      {"zlib stream cut", sound.substr(0, sound.size() - 9), "", Outcome::kFails,
       Outcome::kEmptyBox, "end early"},
      {"fewer rows than the header", deflated(rgb_rows(kWidth, kHeight - 1)), "", Outcome::kFails,
       Outcome::kEmptyBox, "inflate to 549 bytes"},
      {"one row more", deflated(rgb_rows(kWidth, kHeight + 1)), "", Outcome::kDrawnByCairo,
       Outcome::kEmptyBox, "more than the 610 bytes"},
      {"1000:1 bomb", deflated(std::string(610000, '\0')), "", Outcome::kDrawnByCairo,
       Outcome::kEmptyBox, "more than the 610 bytes"},
      {"filter type 9", deflated(rgb_rows(kWidth, kHeight, 9)), "", Outcome::kFails,
       Outcome::kEmptyBox, "row 0 has filter type 9"},
      {"bytes after the zlib stream", sound + "tail", "", Outcome::kDrawnByCairo,
       Outcome::kEmptyBox, "after their zlib stream ends"},
      // The logo has no drawer: its own check finds the broken data.
      {"swapped after its check", flipped, sound, Outcome::kFails, Outcome::kEmptyBox, ""},
  };
  for (const Row& row : rows) {
    for (const bool logo : {false, true}) {
      SCOPED_TRACE(row.name + (logo ? " (logo)" : " (graph)"));
      const Outcome expected = logo ? row.logo : row.graph;
      fs::remove(pdf_);
      const std::string file = root_ / "images/shown.png";
      write_bytes(file, png_with_idat(kWidth, kHeight, 2, 0, {}, row.idat));
      std::string digest;
      if (!row.checked.empty()) {
        digest = content_digest(png_with_idat(kWidth, kHeight, 2, 0, {}, row.checked));
      }
      MarkdownWriter writer;
      writer.write_header("标题");
      if (logo) {
        writer.write_logo(file, "logo");
      } else {
        writer.write_image("images/shown.png", "", {"图", "", "", "", digest});
      }
      testing::internal::CaptureStderr();
      std::string failure;
      try {
        render(writer, logo ? file : "");
      } catch (const Failure& e) {
        failure = e.what();
      }
      const std::string log = testing::internal::GetCapturedStderr();
      const size_t warning = log.find(" - WARNING - ");
      if (expected == Outcome::kPassesThrough) {
        ASSERT_EQ(failure, "");
        EXPECT_EQ(warning, std::string::npos) << log;
        const std::vector<PdfImage> images = pdf_images(pdf_);
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(raw_stream(images[0]), row.idat);
        continue;
      }
      if (!logo && !row.checked.empty()) {  // the graph's bytes are not those its drawer checked
        EXPECT_EQ(failure, "cannot read image " + file + ": the file changed after it was checked");
        EXPECT_FALSE(fs::exists(pdf_));
        continue;
      }
      ASSERT_NE(warning, std::string::npos) << log;
      EXPECT_EQ(log.find(" - WARNING - ", warning + 1), std::string::npos) << "more than one\n"
                                                                           << log;
      EXPECT_NE(log.find(file, warning), std::string::npos) << log;
      EXPECT_NE(log.find(row.reason, warning), std::string::npos) << log;
      if (expected == Outcome::kFails) {
        EXPECT_EQ(failure.rfind("cannot read image " + file + ": ", 0), 0u) << failure;
        EXPECT_FALSE(fs::exists(pdf_));
        continue;
      }
      ASSERT_EQ(failure, "");
      const std::vector<PdfImage> images = pdf_images(pdf_);
      if (expected == Outcome::kEmptyBox) {
        EXPECT_TRUE(images.empty());
      } else {
        ASSERT_EQ(images.size(), 1u);
        EXPECT_EQ(images[0].width, static_cast<int>(kWidth));
        EXPECT_NE(raw_stream(images[0]), row.idat) << "decoded, not passed through";
      }
    }
  }
}

// The bytes copied into the PDF are compared with the digest of the check
// first: a graph swapped between its check and the copy for a PNG of the same
// size and layout with broken data fails the write, naming the file.
TEST_F(PdfRenderTest, AGraphSwappedBeforeItsCopyFailsTheWrite) {
  const std::string file = root_ / "images/g.png";
  const std::string sound = deflated(rgb_rows(20, 10));
  std::string broken = sound;
  broken[broken.size() / 2] ^= 0x55;
  write_bytes(file, png_with_idat(20, 10, 2, 0, {}, sound));
  const pdf::ImageFile image{AT_FDCWD, file, file};
  const pdf::PngFacts facts = pdf::check_png(image, true);
  ASSERT_TRUE(facts.passes_through);
  write_bytes(file, png_with_idat(20, 10, 2, 0, {}, broken));

  {
    cairo_surface_t* surface = cairo_pdf_surface_create(pdf_.c_str(), 200, 200);
    cairo_t* cr = cairo_create(surface);
    const pdf::CairoSurface placeholder = pdf::placeholder_image(0);
    cairo_set_source_surface(cr, placeholder.get(), 10, 10);
    cairo_paint(cr);
    cairo_show_page(cr);
    cairo_destroy(cr);
    cairo_surface_destroy(surface);
  }
  const UniqueFd written(::open(pdf_.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC));
  const UniqueFd readable(::open(pdf_.c_str(), O_RDONLY | O_CLOEXEC));
  ASSERT_GE(written.get(), 0);
  struct stat st {};
  ASSERT_EQ(::fstat(readable.get(), &st), 0);
  try {
    pdf::assemble_pdf(written.get(), readable.get(), static_cast<std::uint64_t>(st.st_size),
                      {{&image, &facts}}, {}, pdf_);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot read image " + file + ": the file changed after it was checked");
  }
}

// The document a reader opens: a cover with the host and the period, the
// contents with each section's page, each of its lines a link whose
// destination is that page, captions numbered through the document naming
// their subject (each once, though the text of a report with findings gives
// the caption under each graph too), the running header, and the viewer's
// settings.
TEST_F(PdfRenderTest, CoverContentsCaptionsAndViewerSettings) {
  write_png(root_ / "images/logo.png", 400, 200);
  write_png(root_ / "images/eth0_if_dropped.png", 482, 560);
  write_png(root_ / "images/nginx_ps_cputime.png", 482, 560);
  MarkdownWriter writer(true);
  writer.write_header("系统信息报告");
  writer.write_logo("images/logo.png", "logo");
  writer.write("**公司名称：** Acme\n");
  writer.write_line();
  writer.write_header("报告摘要", 2);
  writer.write_paragraph("摘要");
  writer.write_header("系统网口监控", 2);
  writer.write_image("images/eth0_if_dropped.png", "",
                     label("系统网口监控", "eth0", "网口", "丢包"));
  writer.write_header("用户进程监控", 2);
  writer.write_image("images/nginx_ps_cputime.png", "",
                     label("用户进程监控", "nginx", "进程", "CPU 时间"));
  writer.write_header("没有图的一节", 2);
  writer.write_paragraph("无");
  pdf::PdfInfo run = info("images/logo.png");
  run.host = "web01";
  run.period_start = "2026-01-01 03:04:05";
  run.period_end = "2026-01-02 03:04:05";
  run.zone = "UTC+08:00";
  run.generated = "2026-01-02 03:04:06";
  run.level_counts = {{"严重", 1, 0xC62828}, {"警告", 2, 0xA86000}};
  run.tables = true;
  pdf::render_pdf(writer.content(), root_.path(), pdf_, run, writer.image_notes());

  const std::string cover = pdf_text(pdf_, 1, 1);
  for (const char* text : {"系统信息报告", "web01",
                           "统计期间：2026-01-01 03:04:05 至 2026-01-02 03:04:05（UTC+08:00）",
                           "2026-01-02 03:04:06", "Acme"}) {
    EXPECT_NE(cover.find(text), std::string::npos) << text << "\n" << cover;
  }
  EXPECT_NE(without_blanks(cover).find(
                "统计期间：2026-01-0103:04:05至2026-01-0203:04:05（UTC+08:00）检查结果：严重1项"
                "警告2项生成时间"),
            std::string::npos)
      << "the findings' counts under the period\n"
      << cover;
  // The running header names the zone of its times too.
  EXPECT_NE(pdf_text(pdf_, 3, 3).find("2026-01-02 03:04:05（UTC+08:00）"), std::string::npos)
      << pdf_text(pdf_, 3, 3);
  EXPECT_EQ(cover.find("报告摘要"), std::string::npos) << "the body starts on a new page";
  const int pages = std::stoi(pdf_info(pdf_, "Pages"));
  const std::string contents = without_blanks(pdf_text(pdf_, 2, 2));
  std::vector<int> heading_pages;
  for (const char* heading : {"报告摘要", "系统网口监控", "用户进程监控", "没有图的一节"}) {
    int found = 0;
    for (int page = 3; page <= pages && found == 0; ++page) {
      if (pdf_text(pdf_, page, page).find(heading) != std::string::npos) found = page;
    }
    EXPECT_TRUE(std::regex_search(
        contents, std::regex(std::string(heading) + "\\.*" + std::to_string(found) + "(?![0-9])")))
        << heading << " on page " << found << "\n"
        << contents;
    heading_pages.push_back(found);
  }
  const std::vector<PdfLink> links = pdf_links(pdf_);
  ASSERT_EQ(links.size(), heading_pages.size()) << "one link per contents line, none elsewhere";
  for (size_t i = 0; i < links.size(); ++i) {
    SCOPED_TRACE("contents line " + std::to_string(i + 1));
    EXPECT_EQ(links[i].page, 2);
    EXPECT_EQ(links[i].target_page, heading_pages[i]);
    EXPECT_GT(links[i].target_top, 0);
    EXPECT_LT(links[i].target_top, 842);
    if (i > 0) {
      EXPECT_LT(links[i].top, links[i - 1].bottom + 0.01) << "lines in reading order";
    }
  }
  // pdftotext cuts a caption where its ideographic spaces are.
  const std::string body = without_blanks(pdf_text(pdf_, 3, pages));
  const size_t first = body.find("图1网口eth0丢包");
  const size_t second = body.find("图2进程nginxCPU时间");
  EXPECT_NE(first, std::string::npos) << body;
  EXPECT_NE(second, std::string::npos) << body;
  EXPECT_LT(first, second);
  EXPECT_EQ(body.find("图1网口eth0丢包", first + 1), std::string::npos) << "twice\n" << body;
  EXPECT_EQ(body.find("图2进程nginxCPU时间", second + 1), std::string::npos) << "twice\n" << body;
  for (int page = 2; page <= pages; ++page) {
    EXPECT_NE(pdf_text(pdf_, page, page).find("web01"), std::string::npos)
        << "header of page " << page;
  }
  const std::string trailer = pdf_tool("qpdf", {"--show-object=trailer", pdf_});
  std::smatch root;
  ASSERT_TRUE(std::regex_search(trailer, root, std::regex(R"(/Root ([0-9]+) 0 R)"))) << trailer;
  const std::string catalog = pdf_tool("qpdf", {"--show-object=" + root[1].str(), pdf_});
  EXPECT_NE(catalog.find("/PageMode /UseOutlines"), std::string::npos) << catalog;
  EXPECT_NE(catalog.find("/Lang (zh-CN)"), std::string::npos) << catalog;
}

// The pages on which `text` stands, from 1.
std::vector<int> pages_holding(const std::string& pdf, const std::string& text) {
  std::vector<int> pages;
  const int count = std::stoi(pdf_info(pdf, "Pages"));
  for (int page = 1; page <= count; ++page) {
    if (without_blanks(pdf_text(pdf, page, page)).find(text) != std::string::npos) {
      pages.push_back(page);
    }
  }
  return pages;
}

// A table longer than a page: every page it stands on starts with its header
// row, no row is split between pages, and the rows read in order.
TEST_F(PdfRenderTest, ATableAcrossPagesRepeatsItsHeaderAndKeepsRowsWhole) {
  std::string markdown = "## 资源\n\n| 资源 | 峰值 | 状态 |\n|---|--:|:-:|\n";
  constexpr int kRows = 70;
  for (int row = 1; row <= kRows; ++row) {
    // Some rows wrap to two lines, so rows differ in height.
    const std::string name = row % 7 == 0 ? "很长的名字" + std::string(60, 'x') : "项目";
    markdown += "| " + name + "行" + std::to_string(row) + "始 | " + std::to_string(row) + ".5%末" +
                std::to_string(row) + "尾 | 正常 |\n";
  }
  pdf::PdfInfo run = info();
  run.tables = true;
  pdf::render_pdf(markdown, root_.path(), pdf_, run);

  std::vector<std::string> pages;  // each page's text without blanks
  for (int page = 1; page <= std::stoi(pdf_info(pdf_, "Pages")); ++page) {
    pages.push_back(without_blanks(pdf_text(pdf_, page, page)));
  }
  auto page_of = [&pages](const std::string& text) {
    std::vector<size_t> found;
    for (size_t page = 0; page < pages.size(); ++page) {
      if (pages[page].find(text) != std::string::npos) found.push_back(page);
    }
    return found;
  };
  size_t last_page = page_of("行1始").at(0);
  const size_t first_page = last_page;
  size_t last_at = 0;
  for (int row = 1; row <= kRows; ++row) {
    SCOPED_TRACE("row " + std::to_string(row));
    const std::string start = "行" + std::to_string(row) + "始";
    const std::vector<size_t> first = page_of(start);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first, page_of("末" + std::to_string(row) + "尾")) << "the row is split";
    const std::string& page = pages[first[0]];
    const size_t at = page.find(start);
    if (first[0] == last_page) {
      EXPECT_GT(at, last_at) << "rows out of order";
    } else {
      EXPECT_EQ(first[0], last_page + 1);
      EXPECT_LT(page.find("资源峰值状态"), at) << "the header row first on the page\n" << page;
    }
    last_page = first[0];
    last_at = at;
  }
  EXPECT_GT(last_page, first_page) << "the table crosses a page";
}

// A link to a figure placed in the document, in a paragraph and in a table
// cell, leads to the page where the figure is drawn and tells that page; the
// number in its text is the caption's. REPORT.html keeps the plain link.
TEST_F(PdfRenderTest, AFigureLinkLeadsToThePageOfItsFigure) {
  MarkdownWriter writer(true);
  writer.write_header("报告摘要", 2);
  const size_t mark = writer.mark();
  writer.write_header("图", 2);
  for (const char* name : {"a", "b", "c", "d 50%"}) {
    write_png(root_ / ("images/" + std::string(name) + ".png"), 400, 500);
    writer.write_image("images/" + std::string(name) + ".png", "",
                       label("图", name, "", "CPU 时间"));
  }
  const std::string to_d = writer.figure_link("images/d 50%.png");
  EXPECT_EQ(to_d, "[图 4](images/d%2050%25.png)");
  EXPECT_EQ(writer.figure_link("images/none.png"), "");
  writer.insert_at(mark,
                   "见 " + to_d + "。\n\n| 资源 | 图 |\n|---|---|\n| b | " +
                       writer.figure_link("images/b.png") + " |\n\n",
                   {});
  pdf::PdfInfo run = info();
  run.tables = true;
  pdf::render_pdf(writer.content(), root_.path(), pdf_, run, writer.image_notes());
  EXPECT_NE(render_html(writer.content(), true).find("<a href=\"images/d%2050%25.png\">图 4</a>"),
            std::string::npos);

  const std::vector<int> d_pages = pages_holding(pdf_, "图4d50%CPU时间");
  const std::vector<int> b_pages = pages_holding(pdf_, "图2bCPU时间");
  ASSERT_EQ(d_pages.size(), 1u);
  ASSERT_EQ(b_pages.size(), 1u);
  const std::string text = without_blanks(pdf_text(pdf_));
  EXPECT_NE(text.find("见图4，第" + std::to_string(d_pages[0]) + "页。"), std::string::npos)
      << text;
  EXPECT_NE(text.find("b图2，第" + std::to_string(b_pages[0]) + "页"), std::string::npos) << text;

  std::vector<PdfLink> links = pdf_links(pdf_);
  std::erase_if(links, [](const PdfLink& link) { return link.page == 1; });  // the contents
  ASSERT_EQ(links.size(), 2u);
  EXPECT_EQ(links[0].target_page, d_pages[0]);
  EXPECT_EQ(links[1].target_page, b_pages[0]);
  for (const PdfLink& link : links) {
    EXPECT_EQ(link.page, 2) << "both stand in the summary";
    EXPECT_GT(link.right - link.left, 20) << "the box covers the link's text";
  }
}

}  // namespace
}  // namespace kelmotra
