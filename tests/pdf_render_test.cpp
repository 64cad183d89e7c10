#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/failure.h"
#include "pdf/render_pdf.h"
#include "pdf_tools.h"
#include "program_run.h"
#include "report/markdown_writer.h"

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
  return {section, subject, kind, shows};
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
// whatever the file names hold: a process named like an interface graph
// ("a_if_b"), two subjects in a row, and an image without a note.
TEST_F(PdfRenderTest, OutlineSubjectsComeFromTheNotesNotTheFileNames) {
  for (const char* name :
       {"a_if_b_ps_count.png", "a_if_b_ps_rss.png", "eth0_if_octets.png", "x_ps_y.png"}) {
    write_png(root_ / ("images/" + std::string(name)), 300, 150);
  }
  MarkdownWriter writer(root_ / "REPORT.md");
  writer.write_header("用户进程监控", 2);
  writer.write_image("images/a_if_b_ps_count.png", "", label("用户进程监控", "a_if_b"));
  writer.write_image("images/a_if_b_ps_rss.png", "", label("用户进程监控", "a_if_b"));
  writer.write_image("images/x_ps_y.png");
  writer.write_header("系统网口监控", 2);
  writer.write_image("images/eth0_if_octets.png", "", label("系统网口监控", "eth0"));
  pdf::render_pdf(writer.content(), root_.path(), pdf_, info(), writer.image_notes());

  const std::vector<OutlineEntry> outline = pdf_outline(pdf_);
  const std::vector<std::pair<std::string, int>> expected = {
      {"用户进程监控", 0}, {"a_if_b", 1}, {"系统网口监控", 0}, {"eth0", 1}};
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
  MarkdownWriter writer(root_ / "REPORT.md");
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
  MarkdownWriter writer(root_ / "REPORT.md");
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

  expect_same_text(MarkdownWriter::render_html(writer.content()), pdf_);
  const std::string all_text = without_blanks(pdf_text(pdf_));
  for (const char* raw : {"Acme<b>*&<x>©", "<span>rawhtml</span>5*3"}) {
    EXPECT_NE(all_text.find(raw), std::string::npos) << "raw HTML shown as its text: " << raw;
  }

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
  MarkdownWriter writer(root_ / "REPORT.md");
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
  MarkdownWriter writer(root_ / "REPORT.md");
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
    MarkdownWriter writer(root_ / "REPORT.md");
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
    expect_same_text(MarkdownWriter::render_html(writer.content()), pdf_);
  }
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
    MarkdownWriter writer(root_ / "REPORT.md");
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
  MarkdownWriter writer(root_ / "REPORT.md");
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
  MarkdownWriter writer(root_ / "REPORT.md");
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

// The document a reader opens: a cover with the host and the period, the
// contents with each section's page, captions numbered through the document
// naming their subject, the running header, and the viewer's settings.
TEST_F(PdfRenderTest, CoverContentsCaptionsAndViewerSettings) {
  write_png(root_ / "images/logo.png", 400, 200);
  write_png(root_ / "images/eth0_if_dropped.png", 482, 560);
  write_png(root_ / "images/nginx_ps_cputime.png", 482, 560);
  MarkdownWriter writer(root_ / "REPORT.md");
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
  pdf::render_pdf(writer.content(), root_.path(), pdf_, run, writer.image_notes());

  const std::string cover = pdf_text(pdf_, 1, 1);
  for (const char* text : {"系统信息报告", "web01",
                           "统计期间：2026-01-01 03:04:05 至 2026-01-02 03:04:05（UTC+08:00）",
                           "2026-01-02 03:04:06", "Acme"}) {
    EXPECT_NE(cover.find(text), std::string::npos) << text << "\n" << cover;
  }
  // The running header names the zone of its times too.
  EXPECT_NE(pdf_text(pdf_, 3, 3).find("2026-01-02 03:04:05（UTC+08:00）"), std::string::npos)
      << pdf_text(pdf_, 3, 3);
  EXPECT_EQ(cover.find("报告摘要"), std::string::npos) << "the body starts on a new page";
  const int pages = std::stoi(pdf_info(pdf_, "Pages"));
  const std::string contents = without_blanks(pdf_text(pdf_, 2, 2));
  for (const char* heading : {"报告摘要", "系统网口监控", "用户进程监控", "没有图的一节"}) {
    int found = 0;
    for (int page = 3; page <= pages && found == 0; ++page) {
      if (pdf_text(pdf_, page, page).find(heading) != std::string::npos) found = page;
    }
    EXPECT_TRUE(std::regex_search(
        contents, std::regex(std::string(heading) + "\\.*" + std::to_string(found) + "(?![0-9])")))
        << heading << " on page " << found << "\n"
        << contents;
  }
  // pdftotext cuts a caption where its ideographic spaces are.
  const std::string body = without_blanks(pdf_text(pdf_, 3, pages));
  const size_t first = body.find("图1网口eth0丢包");
  const size_t second = body.find("图2进程nginxCPU时间");
  EXPECT_NE(first, std::string::npos) << body;
  EXPECT_NE(second, std::string::npos) << body;
  EXPECT_LT(first, second);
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

}  // namespace
}  // namespace kelmotra
