#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "pdf/render_pdf.h"
#include "pdf_tools.h"
#include "program_run.h"
#include "report/markdown_writer.h"
#include "base/failure.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using namespace testing_support;

class PdfRenderTest : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(root_ / "images"); }
  // Renders the writer's text to root/REPORT.md.pdf, images resolved from root.
  void render(const MarkdownWriter& writer) {
    pdf::render_pdf(writer.content(), root_.path(), pdf_, {"Acme 公司", "2026-01-02T03:04:05+08:00"});
  }
  TempFolder root_{"pdf"};
  const std::string pdf_ = root_ / "REPORT.md.pdf";
};

// The outline files graphs under the process or interface their notes name,
// whatever the file names hold: a process named like an interface graph
// ("a_if_b"), two subjects in a row, and an image without a note.
TEST_F(PdfRenderTest, OutlineSubjectsComeFromTheNotesNotTheFileNames) {
  for (const char* name : {"a_if_b_ps_count.png", "a_if_b_ps_rss.png", "eth0_if_octets.png",
                           "x_ps_y.png"}) {
    write_png(root_ / ("images/" + std::string(name)), 300, 150);
  }
  MarkdownWriter writer(root_ / "REPORT.md");
  writer.write_header("用户进程监控", 2);
  writer.write_image("images/a_if_b_ps_count.png", "", {"用户进程监控", "a_if_b"});
  writer.write_image("images/a_if_b_ps_rss.png", "", {"用户进程监控", "a_if_b"});
  writer.write_image("images/x_ps_y.png");
  writer.write_header("系统网口监控", 2);
  writer.write_image("images/eth0_if_octets.png", "", {"系统网口监控", "eth0"});
  pdf::render_pdf(writer.content(), root_.path(), pdf_, {"Acme", "2026-01-02T03:04:05Z"},
                  writer.image_notes());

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
  writer.write_image("images/" + name + "_ps_count.png", "", {"用户进程监控", name});
  pdf::render_pdf(writer.content(), root_.path(), pdf_, {"Acme", "2026-01-02T03:04:05Z"},
                  writer.image_notes());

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
  writer.write_image(root_ / "images/cpu.png");
  writer.write_header("关于本报告", 2);
  std::string long_text;
  for (int i = 0; i < 300; ++i) long_text += "第" + std::to_string(i) + "句：长段落 wraps across pages. ";
  writer.write_paragraph(long_text);
  writer.write_paragraph("<span>raw html</span> 5 * 3 _x_ `code`");
  render(writer);

  expect_same_text(MarkdownWriter::render_html(writer.content()), pdf_);
  const std::string all_text = without_blanks(pdf_text(pdf_));
  for (const char* raw : {"Acme<b>*&<x>©", "<span>rawhtml</span>5*3"}) {
    EXPECT_NE(all_text.find(raw), std::string::npos) << "raw HTML shown as its text: " << raw;
  }

  const int pages = std::stoi(pdf_info(pdf_, "Pages"));
  ASSERT_GE(pages, 3) << "the long paragraph should span pages";
  for (int page = 1; page <= pages; ++page) {
    EXPECT_NE(without_blanks(pdf_text(pdf_, page, page))
                  .find("第" + std::to_string(page) + "页/共" + std::to_string(pages) + "页"),
              std::string::npos)
        << "footer of page " << page;
  }
  EXPECT_EQ(pdf_info(pdf_, "Title"), "系统信息报告");
  EXPECT_EQ(pdf_info(pdf_, "Author"), "Acme 公司");
  EXPECT_NE(pdf_info(pdf_, "CreationDate").find("2026"), std::string::npos);

  const std::string fonts = poppler("pdffonts", {pdf_});
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\+WenQuanYiMicroHei +CID TrueType +Identity-H +yes +yes +yes)")))
      << fonts;
  EXPECT_TRUE(std::regex_search(fonts, std::regex(R"(\+WenQuanYiMicroHeiMono .* yes +yes +yes)")))
      << "code blocks in the monospace face\n" << fonts;

  const std::vector<OutlineEntry> outline = pdf_outline(pdf_);
  const std::vector<std::pair<std::string, int>> expected = {
      {"系统信息报告", 0}, {"报告摘要", 0}, {"主要指标摘要", 1}, {"CPU利用率", 0}, {"关于本报告", 0}};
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
// right picture, named absolutely (the <...> form) or relatively and percent-encoded.
TEST_F(PdfRenderTest, OddImageNamesReachTheirImage) {
  const std::vector<std::string> names = {"a b.png", "x:y.png", "p(1).png", "进程 监控.png",
                                          "m (a:b) 中.png"};
  MarkdownWriter writer(root_ / "REPORT.md");
  for (size_t i = 0; i < names.size(); ++i) {
    write_png(root_ / ("images/" + names[i]), 300 + static_cast<int>(i), 100 + static_cast<int>(i));
  }
  for (const std::string& name : names) writer.write_image(root_ / ("images/" + name));
  for (const std::string& name : names) writer.write_image("images/" + name);
  // A "%" in a file name is itself encoded in the image line.
  write_png(root_ / "images/100%.png", 333, 111);
  writer.write_image("images/100%.png");
  render(writer);

  const std::vector<PdfImage> images = pdf_images(pdf_);
  ASSERT_EQ(images.size(), 2 * names.size() + 1);
  EXPECT_EQ(images.back().width, 333);
  for (size_t i = 0; i + 1 < images.size(); ++i) {
    size_t k = i % names.size();
    EXPECT_EQ(images[i].width, 300 + static_cast<int>(k)) << names[k] << (i < names.size() ? " absolute" : " relative");
    EXPECT_EQ(images[i].height, 100 + static_cast<int>(k)) << names[k];
  }
}

// A heading with room left below it on a page but none for its image starts the next page.
TEST_F(PdfRenderTest, HeadingAtThePageFootMovesWithItsImage) {
  write_png(root_ / "images/tall.png", 482, 500);  // about 500 pt high at the text width
  MarkdownWriter writer(root_ / "REPORT.md");
  writer.write_image("images/tall.png");
  writer.write_header("第二节", 2);
  writer.write_image("images/tall.png");
  render(writer);

  EXPECT_EQ(pdf_info(pdf_, "Pages"), "2");
  EXPECT_EQ(pdf_text(pdf_, 1, 1).find("第二节"), std::string::npos) << "heading left at the foot";
  EXPECT_NE(pdf_text(pdf_, 2, 2).find("第二节"), std::string::npos);
  const std::vector<PdfImage> images = pdf_images(pdf_);
  ASSERT_EQ(images.size(), 2u);
  EXPECT_EQ(images[1].page, 2);
}

// A logo that cannot be read leaves an empty box, one warning naming it, and a PDF.
TEST_F(PdfRenderTest, UnreadableLogoLeavesAnEmptyBox) {
  write_bytes(root_ / "not-a-png.png", "GIF89a");
  const std::vector<std::string> logos = {root_ / "missing.png", root_ / "images",
                                          root_ / "not-a-png.png"};
  for (const std::string& logo : logos) {
    SCOPED_TRACE(logo);
    MarkdownWriter writer(root_ / "REPORT.md");
    writer.write_header("系统信息报告");
    writer.write_logo(logo, "logo");
    writer.write_paragraph("正文");
    testing::internal::CaptureStderr();
    render(writer);
    const std::string log = testing::internal::GetCapturedStderr();
    const size_t warning = log.find(" - WARNING - ");
    ASSERT_NE(warning, std::string::npos) << log;
    EXPECT_EQ(log.find(" - WARNING - ", warning + 1), std::string::npos) << "more than one\n" << log;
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
  fs::create_symlink(root_ / "images/good.png", root_ / "images/link.png");
  struct Row {
    std::string name, image, pdf, message;
  };
  std::vector<Row> rows = {
      {"missing image", "images/none.png", pdf_,
       "cannot read image " + root_ / "images/none.png" + ": No such file or directory"},
      {"not a PNG", "images/bad.png", pdf_, "cannot read image " + root_ / "images/bad.png" + ": not a PNG file"},
      {"cut short", "images/cut.png", pdf_, "cannot read image " + root_ / "images/cut.png" + ": "},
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
      pdf::render_pdf(writer.content(), root_.path(), row.pdf, {"Acme", "2026-01-02T03:04:05Z"});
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
  pdf::render_pdf(writer.content(), root_.path(), pdf_, {"Acme", "2026-01-02T03:04:05Z"});
  EXPECT_FALSE(fs::is_symlink(pdf_));
  EXPECT_TRUE(fs::is_regular_file(pdf_));
  EXPECT_EQ(read_bytes(root_ / "elsewhere.pdf"), "keep");
}

}  // namespace
}  // namespace kelmotra
