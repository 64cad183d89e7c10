#include "report/markdown_writer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "pdf/document.h"
#include "program_run.h"
#include "report/html_page.h"
#include "report/report_outputs.h"
#include "settings/config.h"

namespace kelmotra {
namespace {

using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

// No line feed follows <body>, and the rendered fragment starts right after it. An empty report is
// therefore exactly the header and the footer joined.
const std::string kHtmlHeader = "<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>";
const std::string kHtmlFooter = "</body></html>";
const std::string kAuthor = "Acme";  // the PDF's author, the company's name

pdf::PdfInfo pdf_info_of(const std::string& author) {
  pdf::PdfInfo info;
  info.author = author;
  return info;
}

// The HTML, then the PDF made by wkhtmltopdf from it, as the report's outputs write them.
void html_then_wkhtmltopdf(const MarkdownWriter& writer) {
  const OutputInput input{
      .text = writer, .pdf_converter = PdfConverter::Wkhtmltopdf, .pdf_info = pdf_info_of(kAuthor)};
  write_html(input);
  write_pdf(input);
}

// One append call and the exact text it must add, trailing line feeds included, since a blank line
// is what separates Markdown blocks.
struct AppendCase {
  std::string name;
  std::function<void(MarkdownWriter&)> append;
  std::string text;
};

TEST(MarkdownWriterTest, EachAppendAddsItsExactText) {
  const CompanyInfo company{"Acme *Ltd* <b>", "1 Road [a]", "+00 123", "ops@acme.test"};
  const std::vector<AppendCase> cases = {
      {"write", [](MarkdownWriter& w) { w.write("x"); }, "x\n"},
      {"write empty", [](MarkdownWriter& w) { w.write(""); }, "\n"},
      {"paragraph", [](MarkdownWriter& w) { w.write_paragraph("p q"); }, "p q\n\n"},
      {"paragraph of a LF", [](MarkdownWriter& w) { w.write_paragraph("\n"); }, "\n\n\n"},
      {"header default level", [](MarkdownWriter& w) { w.write_header("x"); }, "# x\n\n"},
      {"header level 2", [](MarkdownWriter& w) { w.write_header("报告摘要", 2); },
       "## 报告摘要\n\n"},
      {"header level 3", [](MarkdownWriter& w) { w.write_header("报告摘要", 3); },
       "### 报告摘要\n\n"},
      {"header unescaped", [](MarkdownWriter& w) { w.write_header("a*b#<c>", 2); },
       "## a*b#<c>\n\n"},
      {"logo", [](MarkdownWriter& w) { w.write_logo("/l/logo.png", "logo"); },
       "<img src=\"/l/logo.png\" alt=\"logo\" width=\"200\" height=\"100\">\n\n"},
      {"logo without alt", [](MarkdownWriter& w) { w.write_logo("x.png"); },
       "<img src=\"x.png\" alt=\"\" width=\"200\" height=\"100\">\n\n"},
      {"image", [](MarkdownWriter& w) { w.write_image("/a/b.png"); }, "![](/a/b.png)\n\n"},
      {"image with alt", [](MarkdownWriter& w) { w.write_image("/a/b.png", "a"); },
       "![a](/a/b.png)\n\n"},
      {"image with colon and plus", [](MarkdownWriter& w) { w.write_image("/i/sda:1+x.png"); },
       "![](/i/sda%3A1%2Bx.png)\n\n"},
      {"list", [](MarkdownWriter& w) { w.write_list("item"); }, "- item\n\n"},
      {"line", [](MarkdownWriter& w) { w.write_line(); }, "---\n\n"},
      {"banner", [&company](MarkdownWriter& w) { w.write_banner(company); },
       "**公司名称：** Acme *Ltd* <b><br>\n"
       "**地址：** 1 Road [a]<br>\n"
       "**联系方式：** +00 123<br>\n"
       "**邮箱：** ops@acme.test\n\n"},
  };
  for (const AppendCase& row : cases) {
    SCOPED_TRACE(row.name);
    MarkdownWriter writer;
    writer.write("before");
    row.append(writer);
    EXPECT_EQ(writer.content(), "before\n" + row.text);
  }
}

// Image files named after processes and interfaces, with the destination the
// report writes for each: every byte but letters, digits, "-._~" and "/" as %XX.
struct OddName {
  // The defaults run in declaration order: `src` copies `destination`, and `src_md4c_04` copies
  // `src`. A row therefore needs two values unless its outcomes differ, as they do for the tilde,
  // and the members must keep this order.
  std::string file, destination;
  std::string src = destination;
  // md4c 0.4 (Debian 12) writes "~" as %7E, the same character; 0.5 keeps "~".
  std::string src_md4c_04 = src;
};
// Encoding works on bytes, so a Chinese character of three UTF-8 bytes becomes three escapes: 进
// gives %E8%BF%9B. A percent sign must itself become %25, or the reader of the src would take it
// for the start of an escape.
const std::vector<OddName> kOddNames = {
    {"a b.png", "images/a%20b.png"},
    {"c(1).png", "images/c%281%29.png"},
    {"d).png", "images/d%29.png"},
    {"php:fpm.png", "images/php%3Afpm.png"},
    {"e<f>.png", "images/e%3Cf%3E.png"},
    {"back\\slash.png", "images/back%5Cslash.png"},
    {"50%.png", "images/50%25.png"},
    {"line\nbreak.png", "images/line%0Abreak.png"},
    {"进程.png", "images/%E8%BF%9B%E7%A8%8B.png"},
    {"tilde~under_score-dash.png", "images/tilde~under_score-dash.png",
     "images/tilde~under_score-dash.png", "images/tilde%7Eunder_score-dash.png"},
};

// The destination stays one image in CommonMark, and md4c hands it to the HTML
// as it is, so the src names the very same file.
TEST(MarkdownWriterTest, ImageDestinationsArePercentEncoded) {
  for (const OddName& row : kOddNames) {
    SCOPED_TRACE(row.file);
    MarkdownWriter writer;
    writer.write_image("images/" + row.file);
    EXPECT_EQ(writer.content(), "![](" + row.destination + ")\n\n");
    const std::string html = render_html(writer.content());
    EXPECT_THAT(html, testing::AnyOf(kHtmlHeader + "<p><img src=\"" + row.src +
                                         "\" alt=\"\"></p>\n" + kHtmlFooter,
                                     kHtmlHeader + "<p><img src=\"" + row.src_md4c_04 +
                                         "\" alt=\"\"></p>\n" + kHtmlFooter));
  }
}

TEST(MarkdownWriterTest, OutputFileNames) {
  struct Row {
    std::string markdown, html, pdf;
  };
  const std::vector<Row> rows = {
      {"REPORT.md", "REPORT.html", "REPORT.md.pdf"},
      {"/w/out/REPORT.md", "/w/out/REPORT.html", "REPORT.md.pdf"},
      {"report", "report.html", "report.pdf"},
      {"a.tar.gz", "a.tar.html", "a.tar.gz.pdf"},
      {".hidden", ".hidden.html", ".hidden.pdf"},
      {"...", "....html", "....pdf"},
      {"d/..md", "d/..md.html", "..md.pdf"},
      {"d/.x.md", "d/.x.html", ".x.md.pdf"},
      {"dir.d/report", "dir.d/report.html", "report.pdf"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.markdown);
    EXPECT_EQ(html_path(row.markdown), row.html);
    EXPECT_EQ(pdf_path(row.markdown), row.pdf);
  }
}

// Runs each test in a fresh temporary current folder, as the report stage does.
class WriterFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Saved before the change, as the current folder belongs to the whole process and later tests
    // would otherwise inherit it.
    saved_cwd_ = std::filesystem::current_path();
    std::filesystem::current_path(root_.path());
  }
  // Runs before `root_` is destroyed, so the process has left the folder by then.
  void TearDown() override { std::filesystem::current_path(saved_cwd_); }
  TempFolder root_;
  std::filesystem::path saved_cwd_;
};

TEST_F(WriterFilesTest, SaveWritesTheTextExactlyAndReplaces) {
  MarkdownWriter empty;
  write_bytes("REPORT.md", "an older and longer report\n");
  write_markdown({.text = empty});
  EXPECT_TRUE(std::filesystem::exists("REPORT.md"));
  EXPECT_EQ(std::filesystem::file_size("REPORT.md"), 0u);

  MarkdownWriter writer;
  writer.write_header("系统信息报告");
  writer.write("no\r\nchange");
  write_markdown({.text = writer});
  EXPECT_EQ(read_bytes("REPORT.md"), "# 系统信息报告\n\nno\r\nchange\n");
  writer.write("more");
  write_markdown({.text = writer});
  EXPECT_EQ(read_bytes("REPORT.md"), "# 系统信息报告\n\nno\r\nchange\nmore\n");
}

// REPORT.md, then REPORT.html, then the PDF; an output that fails stops the rest.
TEST_F(WriterFilesTest, OutputsAreWrittenInOrderAndStopAtTheFirstThatFails) {
  MarkdownWriter writer;
  writer.write_header("系统信息报告");
  std::filesystem::create_directory("REPORT.html");  // the HTML cannot be written
  EXPECT_THROW(write_outputs({.text = writer}), Failure);
  EXPECT_EQ(read_bytes("REPORT.md"), "# 系统信息报告\n\n");
  EXPECT_FALSE(std::filesystem::exists("REPORT.md.pdf"));
  std::filesystem::remove("REPORT.html");
  write_outputs({.text = writer});
  for (const char* file : {"REPORT.md", "REPORT.html", "REPORT.md.pdf"}) {
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  }
}

TEST_F(WriterFilesTest, SaveIntoMissingFolderFailsNamingTheFile) {
  const MarkdownWriter writer;
  try {
    write_markdown({.text = writer, .markdown_path = "absent/REPORT.md"});
    ADD_FAILURE() << "saved into a missing folder";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write absent/REPORT.md: No such file or directory");
  }
}

TEST_F(WriterFilesTest, HtmlIsHeaderFragmentFooterWithHtml5VoidElements) {
  const CompanyInfo company{"Acme", "1 Road", "+00 123", "ops@acme.test"};
  MarkdownWriter writer;
  writer.write_header("系统信息报告");
  writer.write_logo("/l/logo.png", "logo");
  writer.write_banner(company);
  writer.write_line();
  writer.write_image("/w/images/cpu.png");
  writer.write_paragraph("    code <b>");
  writer.write_list("one");
  write_markdown({.text = writer});
  writer.write_paragraph("newer");  // rendered although the saved file lacks it
  write_html({.text = writer});
  EXPECT_EQ(read_bytes("REPORT.html"),
            kHtmlHeader +
                "<h1>系统信息报告</h1>\n"
                "<img src=\"/l/logo.png\" alt=\"logo\" width=\"200\" height=\"100\">\n"
                "<p><strong>公司名称：</strong> Acme<br>\n"
                "<strong>地址：</strong> 1 Road<br>\n"
                "<strong>联系方式：</strong> +00 123<br>\n"
                "<strong>邮箱：</strong> ops@acme.test</p>\n"
                "<hr>\n"
                "<p><img src=\"/w/images/cpu.png\" alt=\"\"></p>\n"
                "<pre><code>code &lt;b&gt;\n</code></pre>\n"
                "<ul>\n<li>one</li>\n</ul>\n"
                "<p>newer</p>\n" +
                kHtmlFooter);
  EXPECT_EQ(read_bytes("REPORT.md").find("newer"), std::string::npos);
}

// A report without findings is plain CommonMark: a "|" in the company's text,
// or a text shaped like a pipe table, stays text in the HTML and in the PDF's
// parse alike. With findings the writer renders pipe tables, and only them.
TEST_F(WriterFilesTest, PipesMakeTablesOnlyInAReportWithTables) {
  const CompanyInfo company{"A | B", "--- | ---", "c|d", "e | f"};
  const std::string table = "列一 | 列二\n--- | ---:\n甲 | 1";
  const std::string plain_html = kHtmlHeader +
                                 "<p><strong>公司名称：</strong> A | B<br>\n"
                                 "<strong>地址：</strong> --- | ---<br>\n"
                                 "<strong>联系方式：</strong> c|d<br>\n"
                                 "<strong>邮箱：</strong> e | f</p>\n"
                                 "<p>列一 | 列二\n--- | ---:\n甲 | 1</p>\n" +
                                 kHtmlFooter;
  for (const bool tables : {false, true}) {
    SCOPED_TRACE(tables ? "with tables" : "plain");
    MarkdownWriter writer(tables);
    writer.write_banner(company);
    writer.write(table + "\n");
    write_html({.text = writer});
    const std::string html = read_bytes("REPORT.html");
    size_t pdf_tables = 0;
    for (const pdf::Block& block : pdf::read_document(writer.content(), {}, tables)) {
      pdf_tables += block.kind == pdf::BlockKind::Table ? 1 : 0;
    }
    if (!tables) {
      EXPECT_EQ(html, plain_html);
      EXPECT_EQ(pdf_tables, 0u);
    } else {
      EXPECT_NE(html.find("<p><strong>公司名称：</strong> A | B<br>\n"), std::string::npos)
          << "the banner is unchanged\n"
          << html;
      EXPECT_NE(html.find("<table>"), std::string::npos) << html;
      EXPECT_NE(html.find("<th class=\"right\">列二</th>"), std::string::npos) << html;
      EXPECT_EQ(pdf_tables, 1u);
    }
  }
}

// With findings REPORT.html is a finished page: its head and style sheet, a
// table with its level word in the level's class, a figure with its caption
// and the link of the table leading to it; the same text's REPORT.md gives the
// image its caption (alternative text and the line under it) and keeps the
// link to the image file. Compared with tests/golden/findings_page.html;
// KELMOTRA_WRITE_GOLDEN=1 writes that file anew.
TEST_F(WriterFilesTest, FindingsPageGolden) {
  MarkdownWriter writer(true);
  writer.write_header("系统信息报告");
  writer.write_header("系统进程", 2);
  writer.write_image("images/a&b_ps_rss.png", "", {"系统进程", "a&b", "进程", "常驻内存", ""});
  const std::string table =
      "| 进程 | 峰值 | 状态 | 图 |\n|---|---:|---|---|\n| a&amp;b | 1 MiB | 警告 | " +
      writer.figure_link("images/a&b_ps_rss.png") + " |\n\n";
  const size_t word = table.find("警告");
  writer.insert_at(writer.mark(), table, {{word, std::string("警告").size(), 0xA86000}});
  write_markdown({.text = writer});
  pdf::PdfInfo info;
  info.host = "web-1";
  info.period_start = "2027-01-01 10:00:00";
  info.period_end = "2027-01-02 10:00:00";
  write_html({.text = writer, .pdf_info = info});
  const std::string html = read_bytes("REPORT.html");
  const std::string golden = KELMOTRA_SOURCE_DIR "/tests/golden/findings_page.html";
  if (const char* write = std::getenv("KELMOTRA_WRITE_GOLDEN");
      write && std::string(write) == "1") {
    write_bytes(golden, html);
  }
  EXPECT_EQ(html, read_bytes(golden));
  EXPECT_EQ(read_bytes("REPORT.md"),
            "# 系统信息报告\n\n## 系统进程\n\n"
            "![图 1　进程 a\\&b　常驻内存](images/a%26b_ps_rss.png)\\\n"
            "图 1　进程 a\\&b　常驻内存\n\n" +
                table.substr(0, table.find("[图 1]")) + "[图 1](images/a%26b_ps_rss.png) |\n\n");
}

// What the page's renderer makes of the cases the golden does not show: a level
// word inside a longer text, a figure that shares its paragraph, an image and a
// link no note names, and a title that needs escaping.
TEST(HtmlPageTest, BodyCases) {
  struct Case {
    const char* name;
    std::string markdown;
    std::vector<pdf::TextColour> colours;
    std::string body;  // what the page's body holds
  };
  const std::vector<pdf::ImageNote> notes = {{"images/a.png", "节", "", "", "图示", ""}};
  const std::string marked = "- **严重** 根分区：已满\n";
  const std::vector<Case> cases = {
      {"a level word inside its item",
       marked,
       {{marked.find("严重"), 6, 0xC62828}},
       "<ul>\n<li><strong><span class=\"level level-critical\">严重</span></strong> "
       "根分区：已满</li>\n</ul>"},
      {"a colour of no level",
       "甲乙丙\n",
       {{3, 3, 0x123456}},
       "<p>甲<span class=\"level level-other\">乙</span>丙</p>"},
      {"a figure beside text stays inline with its anchor",
       "见 ![x](images/a.png)\n",
       {},
       "<p>见 <img id=\"fig-1\" src=\"images/a.png\" alt=\"图 1　图示\"></p>"},
      {"an image and a link no note names",
       "![x & y](b.png) [图 2](b.png \"t<\")\n",
       {},
       "<p><img src=\"b.png\" alt=\"x &amp; y\"> <a href=\"b.png\" title=\"t&lt;\">图 2</a></p>"},
  };
  for (const Case& c : cases) {
    const std::string page = render_html_page(
        {.markdown = c.markdown, .title = "a<b", .notes = notes, .colours = c.colours});
    EXPECT_NE(page.find("<body>\n" + c.body + "\n</body>"), std::string::npos)
        << c.name << ":\n"
        << page.substr(page.find("<body>"));
    EXPECT_NE(page.find("<title>a&lt;b</title>"), std::string::npos) << c.name;
  }
}

// wkhtmltopdf resolves each relative, percent-encoded src against the HTML
// file's folder and reaches the file.
TEST_F(WriterFilesTest, ConverterFindsEveryOddlyNamedImage) {
  if (::system("command -v wkhtmltopdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wkhtmltopdf";
  // A 1x1 PNG; the same bytes under every name.
  const unsigned char png[] = {
      0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
      0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x02, 0x00, 0x00,
      0x00, 0x90, 0x77, 0x53, 0xde, 0x00, 0x00, 0x00, 0x0c, 0x49, 0x44, 0x41, 0x54, 0x78,
      0x9c, 0x63, 0xf8, 0xcf, 0xc0, 0x00, 0x00, 0x03, 0x01, 0x01, 0x00, 0xc9, 0xfe, 0x92,
      0xef, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
  std::filesystem::create_directory("images");
  MarkdownWriter writer;
  for (const OddName& row : kOddNames) {
    write_bytes("images/" + row.file, std::string(reinterpret_cast<const char*>(png), sizeof png));
    writer.write_image("images/" + row.file);
  }
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(html_then_wkhtmltopdf(writer));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists("REPORT.md.pdf"));
  EXPECT_EQ(log.find("Failed to load "), std::string::npos) << log;
  EXPECT_EQ(log.find("Blocked access "), std::string::npos) << log;
}

// Text from the settings goes into the HTML unescaped: a script in it does not
// run, and a frame showing a file outside the work folder shows nothing, while
// the report's own images and the logo still load.
TEST_F(WriterFilesTest, ConverterReadsNoFileBeyondTheWorkFolderAndTheLogo) {
  if (::system("command -v wkhtmltopdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wkhtmltopdf";
  if (::system("command -v pdftotext >/dev/null 2>&1") != 0) GTEST_SKIP() << "no pdftotext";
  TempFolder outside("converter-outside");
  write_bytes(outside / "secret.html", "<p>SECRET-OUTSIDE</p>");
  write_bytes(outside / "logo.png", "not read as a PNG");
  write_bytes("inside.html", "<p>INSIDE-WORK</p>");
  MarkdownWriter writer;
  writer.write_logo(outside / "logo.png", "logo");
  writer.write("<script>document.write('SCRIPT-RAN')</script>");
  writer.write("<iframe src=\"file://" + outside / "secret.html" + "\"></iframe>");
  writer.write("<iframe src=\"inside.html\"></iframe>");
  testing::internal::CaptureStderr();
  std::string failure;
  try {
    html_then_wkhtmltopdf(writer);
  } catch (const Failure& e) {
    failure = e.what();
  }
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Blocked access to file " + outside / "secret.html"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("Blocked access to file " + outside / "logo.png"), std::string::npos) << log;
  // wkhtmltopdf fails a page whose frame it refused: no PDF, so nothing leaked.
  EXPECT_EQ(failure,
            "cannot convert REPORT.html to REPORT.md.pdf: wkhtmltopdf exited with status 1");
  EXPECT_FALSE(std::filesystem::exists("REPORT.md.pdf"));

  // Without the refused frame the PDF is made, with the work folder's frame, no script.
  MarkdownWriter plain;
  plain.write_logo(outside / "logo.png", "logo");
  plain.write("<script>document.write('SCRIPT-RAN')</script>");
  plain.write("<iframe src=\"inside.html\"></iframe>");
  html_then_wkhtmltopdf(plain);
  const std::string text = testing_support::run_program_file(
                               "/usr/bin/pdftotext", {"REPORT.md.pdf", "-"}, {}, root_.path())
                               .out;
  EXPECT_NE(text.find("INSIDE-WORK"), std::string::npos) << text;
  EXPECT_EQ(text.find("SCRIPT-RAN"), std::string::npos) << text;
}

// A logo that is not there leaves a PDF without it and one warning, as before
// the converter was confined.
TEST_F(WriterFilesTest, ConverterWithoutTheLogoFileStillMakesThePdf) {
  if (::system("command -v wkhtmltopdf >/dev/null 2>&1") != 0) GTEST_SKIP() << "no wkhtmltopdf";
  MarkdownWriter writer;
  writer.write_logo("/nonexistent/logo.png", "logo");
  writer.write("text");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(html_then_wkhtmltopdf(writer));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(std::filesystem::exists("REPORT.md.pdf"));
  EXPECT_NE(log.find("WARNING - cannot read the logo /nonexistent/logo.png; the PDF shows none"),
            std::string::npos)
      << log;
}

TEST_F(WriterFilesTest, EmptyWriterRendersHeaderAndFooterOnly) {
  MarkdownWriter writer;
  write_html({.text = writer});
  EXPECT_EQ(read_bytes("REPORT.html"), kHtmlHeader + kHtmlFooter);
}

// A stand-in for wkhtmltopdf, first on PATH: records its arguments and the
// runtime folder it was given, then does what `body` says.
class FakeConverterTest : public WriterFilesTest {
 protected:
  void SetUp() override {
    WriterFilesTest::SetUp();
    saved_path_ = std::getenv("PATH");
    std::filesystem::create_directory(root_ / "bin");
    ::setenv("PATH", (root_ / "bin:" + saved_path_).c_str(), 1);
  }
  void TearDown() override {
    ::setenv("PATH", saved_path_.c_str(), 1);
    WriterFilesTest::TearDown();
  }
  void install(const std::string& body) {
    const std::string script = root_ / "bin/wkhtmltopdf";
    write_bytes(script,
                "#!/bin/sh\n"
                "for a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"" +
                    root_ / "args" +
                    "\"\n"
                    "printf '%s' \"$XDG_RUNTIME_DIR\" > \"" +
                    root_ / "xdg" +
                    "\"\n"
                    "[ -d \"$XDG_RUNTIME_DIR\" ] && echo dir >> \"" +
                    root_ / "xdg" +
                    "\"\n"
                    "for out; do :; done\n" +
                    body + "\n");
    ::chmod(script.c_str(), 0755);
  }
  // The PDF of `writer`, made by the converter on PATH.
  static void to_pdf(const MarkdownWriter& writer) { html_then_wkhtmltopdf(writer); }
  std::string saved_path_;
};

// The converter runs no script and reads local files only in the work folder and
// the logo (a relative logo path taken in the work folder, as the HTML takes it).
TEST_F(FakeConverterTest, ConverterGetsArgvAndPrivateRuntimeFolder) {
  install("printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$out\"; echo noise; exit 0");
  const std::string options =
      "--encoding\nUTF-8\n--custom-header\nContent-Type\ntext/html; charset=utf-8\n"
      "--disable-javascript\n--disable-local-file-access\n--allow\n" +
      root_.path() + "\n";
  const std::string page = "file://" + root_.path() + "/REPORT.html\nREPORT.md.pdf\n";
  MarkdownWriter writer;
  writer.write_header("x");
  to_pdf(writer);
  EXPECT_EQ(read_bytes("REPORT.md.pdf"), "%PDF-1.4\n%%EOF\n");
  EXPECT_EQ(read_bytes(root_ / "args"), options + page);
  writer.write_logo("/usr/share/logo.png");
  to_pdf(writer);
  EXPECT_EQ(read_bytes(root_ / "args"), options + "--allow\n/usr/share/logo.png\n" + page);
  writer.write_logo("images/logo.png");
  to_pdf(writer);
  EXPECT_EQ(read_bytes(root_ / "args"),
            options + "--allow\n" + root_.path() + "/images/logo.png\n" + page);
  std::string xdg = read_bytes(root_ / "xdg");
  EXPECT_NE(xdg.find("dir"), std::string::npos) << "runtime folder missing while converting";
  std::string xdg_path = xdg.substr(0, xdg.find("dir"));
  EXPECT_FALSE(xdg_path.empty());
  EXPECT_NE(xdg_path, std::getenv("XDG_RUNTIME_DIR") ? std::getenv("XDG_RUNTIME_DIR") : "");
  EXPECT_FALSE(std::filesystem::exists(xdg_path)) << "runtime folder left behind";
}

// A logo the run has no copy of is not read: no --allow for it, and the
// converter's refusal of it (exit 1 with a whole PDF) keeps the PDF without a
// second warning. Any other exit 1 still fails.
TEST_F(FakeConverterTest, LogoWithoutACopyIsNotRead) {
  install("printf '%%PDF-1.4\\n%%%%EOF\\n' > \"$out\"; exit 1");
  MarkdownWriter writer;
  writer.write_logo(root_ / "logo.png", "logo", false);
  write_bytes(root_ / "logo.png", "a logo the run did not copy");
  testing::internal::CaptureStderr();
  EXPECT_NO_THROW(to_pdf(writer));
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(read_bytes(root_ / "args").find(root_ / "logo.png"), std::string::npos);
  EXPECT_EQ(log.find("WARNING"), std::string::npos) << log;
  EXPECT_TRUE(std::filesystem::exists("REPORT.md.pdf"));

  MarkdownWriter plain;
  plain.write_logo(root_ / "logo.png", "logo");
  EXPECT_THROW(to_pdf(plain), Failure) << "a readable logo that is there explains no exit 1";
}

TEST_F(FakeConverterTest, ConverterOutcomes) {
  struct Row {
    std::string name, body;
    bool stale_pdf;  // a PDF of an earlier run lies there already
    bool ok;
  };
  const std::vector<Row> rows = {
      {"writes and exits 0", "printf '%%PDF-1.4 x %%%%EOF' > \"$out\"; exit 0", false, true},
      {"trailer, then line ends and blanks",
       "printf '%%PDF x\\n%%%%EOF\\r\\n \\n' > \"$out\"; exit 0", false, true},
      {"whole PDF but exits 1", "printf '%%PDF x %%%%EOF' > \"$out\"; exit 1", false, false},
      {"cut short before the trailer", "printf '%%PDF-1.4 x %%%%EO' > \"$out\"; exit 0", false,
       false},
      {"exits 0 without a PDF", "exit 0", false, false},
      {"exits 0 without a PDF beside an old one", "exit 0", true, false},
      {"writes an empty PDF", ": > \"$out\"; exit 0", false, false},
      {"writes and exits 2", "printf '%%PDF x %%%%EOF' > \"$out\"; exit 2", false, false},
      {"killed", "kill -9 $$", false, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    install(row.body);
    std::filesystem::remove("REPORT.md.pdf");
    if (row.stale_pdf) write_bytes("REPORT.md.pdf", "old");
    MarkdownWriter writer;
    writer.write("x");
    if (row.ok) {
      EXPECT_NO_THROW(to_pdf(writer));
      continue;
    }
    try {
      to_pdf(writer);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      std::string message = e.what();
      EXPECT_NE(message.find("REPORT.md.pdf"), std::string::npos) << message;
      EXPECT_NE(message.find("wkhtmltopdf"), std::string::npos) << message;
    }
    EXPECT_FALSE(std::filesystem::exists("REPORT.md.pdf")) << "a failed PDF left behind";
  }
}

TEST_F(FakeConverterTest, MissingConverterIsAFailure) {
  ::setenv("PATH", (root_ / "bin").c_str(), 1);
  MarkdownWriter writer;
  try {
    to_pdf(writer);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()), "cannot run wkhtmltopdf: No such file or directory");
  }
  EXPECT_TRUE(std::filesystem::exists("REPORT.html"));
}

}  // namespace
}  // namespace kelmotra
