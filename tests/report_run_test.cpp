/*
 * Runs the built program on a temporary folder and checks what it leaves: REPORT.md line by line,
 * the HTML and PDF made beside it, the exit status and the messages on standard error. The fixture
 * writes the settings and an empty data folder for this host, run() starts the program with those
 * settings, and report_folder() finds the report files whether or not they were packed into an
 * archive. Further tests cover a locked, uncreatable or unwritable work folder. The
 * ReportDatesTest cases call the date and path functions directly, without starting the program.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

#include "base/paths.h"
#include "graphs/graph_sections.h"
#include "pdf_tools.h"
#include "program_run.h"
#include "report/generate_report.h"
#include "tests/testhost/test_host.h"
#include "unprivileged.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::fatal_lines;
using testing_support::find_on_path;
using testing_support::read_bytes;
using testing_support::run_kelmotra;
using testing_support::run_program_file;
using testing_support::TempFolder;
using testing_support::valid_settings;
using testing_support::write_bytes;

// The graph sections' headings, in report order, as the section table gives them.
const std::vector<std::string> kHeadings = [] {
  std::vector<std::string> headings;
  for (const SectionRow& row : graph_sections()) headings.emplace_back(row.section.heading);
  return headings;
}();

// A final newline adds no extra line: "a\n\n" gives "a" and "", while a rest without a newline
// still counts as a line.
std::vector<std::string> split_lines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    lines.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) lines.push_back(text.substr(start));
  return lines;
}

// Seconds of a "%Y-%m-%d %H:%M:%S" text counted on the calendar, without any
// zone; a text not in exactly that form fails the test.
long long calendar_seconds(const std::string& text) {
  std::tm t{};
  // strptime returns the first character it did not read, so a complete match ends on the
  // terminating zero.
  const char* end = strptime(text.c_str(), "%Y-%m-%d %H:%M:%S", &t);
  EXPECT_TRUE(end != nullptr && *end == '\0') << "not a date-time text: " << text;
  char again[32];
  // strptime also takes looser forms such as "2024-3-5"; writing the time back and comparing
  // catches those.
  std::strftime(again, sizeof again, "%Y-%m-%d %H:%M:%S", &t);
  EXPECT_EQ(text, again) << "not in the fixed form";
  // timegm reads the fields as UTC, so each calendar day counts 86400 seconds whatever the local
  // clock changes are.
  return static_cast<long long>(timegm(&t));
}

// Checks that `parts` occur in `text` in this order; names the first that does not.
void expect_in_order(const std::string& text, const std::vector<std::string>& parts,
                     const std::string& what) {
  size_t at = 0;
  for (const std::string& part : parts) {
    size_t found = text.find(part, at);
    // A fatal assertion leaves only this function, so the calling test goes on with its later
    // checks.
    ASSERT_NE(found, std::string::npos) << what << ": missing or out of order: " << part;
    // The search resumes behind the match, so a part listed twice has to occur twice.
    at = found + part.size();
  }
}

// Holds one temporary root with the settings file, the data folder and the work folder; a test may
// call write_settings() again before run() to replace the settings made by SetUp().
class ReportRunTest : public ::testing::Test {
 protected:
  void SetUp() override {
    write_settings(work_);
    // A host whose collectd wrote nothing yet: every section warns and stays empty.
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    // valid_settings() names root/data as the data directory; the folder below it carries this
    // machine's name, which the started program shares.
    fs::create_directories(root_ / ("data/" + std::string(host)));
  }
  void write_settings(const std::string& work_path, const std::string& extra = "") {
    std::string text = valid_settings(root_.path(), extra);
    // Swaps the first occurrence of root/work, which is the work_path value because only the
    // password line precedes it. The path given by the test may thus lie elsewhere, even below a
    // plain file.
    text.replace(text.find(root_ / "work"), (root_ / "work").size(), work_path);
    testing_support::write_settings(settings_, text);
  }
  testing_support::ProgramOutput run(const std::vector<std::string>& args) {
    // The captured output streams are written to the root, not to the work folder, so they do not
    // disturb tests that list the work folder.
    return run_kelmotra(args, {{"KELMOTRA_CONFIG", settings_}}, root_.path());
  }
  // The folder holding this run's report files: unpacked from the archive when
  // the run left one (the loose files are then gone), else the work folder.
  std::string report_folder() {
    const std::string zip = work_ + "/kelmotra.zip";
    if (!fs::exists(zip)) return work_;
    std::string unpacked = root_ / "unpacked";
    // The password is the zip_password of valid_settings(); -o overwrites without asking, so unzip
    // does not stop at a prompt.
    auto result = run_program_file(
        "/usr/bin/unzip", {"-q", "-o", "-P", "987654321", zip, "-d", unpacked}, {}, root_.path());
    EXPECT_EQ(result.status, 0) << result.err;
    // The folder is found by its REPORT.md, so nothing is assumed about how deep the archive nests
    // it.
    for (const auto& entry : fs::recursive_directory_iterator(unpacked)) {
      if (entry.path().filename() == "REPORT.md") return entry.path().parent_path().string();
    }
    ADD_FAILURE() << "the archive holds no REPORT.md";
    return unpacked;
  }
  // Uses the report's own date form. Its fields have fixed widths and run from year to second, so
  // comparing two such texts as strings compares the times.
  static std::string local_now() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local);
    return text;
  }

  // Must stay the first member: settings_ and work_ are initialised from it, and members are
  // initialised in the order they are declared.
  TempFolder root_;
  const std::string settings_ = root_ / "settings.toml";
  const std::string work_ = root_ / "work";
};

TEST_F(ReportRunTest, OneRunWritesTheWholeFrame) {
  // The two readings enclose the run, so the times in the report must satisfy before <= now <=
  // generated <= after.
  const std::string before = local_now();
  auto result = run({"1d"});
  const std::string after = local_now();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out.rfind("Generating report for duration: 1d (24 hours)\n", 0), 0u)
      << result.out;
  const std::string folder = report_folder();

  // REPORT.md, line by line.
  const std::string md = read_bytes(folder + "/REPORT.md");
  // Keeps the subtractions below from wrapping round on a shorter text.
  ASSERT_GE(md.size(), 3u);
  // Two final newlines but not three: the text ends with exactly one empty line.
  EXPECT_EQ(md.substr(md.size() - 2), "\n\n");
  EXPECT_NE(md.substr(md.size() - 3), "\n\n\n");
  const std::vector<std::string> lines = split_lines(md);
  // The checks up to the summary read fixed indexes, the highest being 17, so a shorter report
  // must stop here.
  ASSERT_GT(lines.size(), 20u);
  const std::vector<std::string> head = {
      "# 系统信息报告",
      "",
      ("<img src=\"/usr/local/collectd/share/images/logo.png\" alt=\"logo\" width=\"200\" "
       "height=\"100\">"),
      "",
      "**公司名称：** Acme <b>*<br>",
      "**地址：** 1 Road<br>",
      "**联系方式：** +00 123<br>",
      "**邮箱：** ops@acme.test",
      "",
      "---",
      "",
      "## 报告摘要",
      "",
  };
  // The 13 entries cover indexes 0 to 12, which makes lines[13] the sentence with the period.
  for (size_t i = 0; i < head.size(); ++i) EXPECT_EQ(lines[i], head[i]) << "line " << i + 1;
  // No logo at the default path: no copy, the tag as configured, one warning.
  const std::string logo_warning =
      "cannot read the logo /usr/local/collectd/share/images/logo.png: ";
  const size_t warned = result.err.find(logo_warning);
  EXPECT_NE(warned, std::string::npos) << result.err;
  // The search starts behind the first warning, whose own text contains "logo"; a further "logo"
  // on standard error would be a second message.
  EXPECT_EQ(result.err.find("logo", warned + logo_warning.size() + 1), std::string::npos)
      << "more than one warning about the logo\n"
      << result.err;
  EXPECT_FALSE(fs::exists(folder + "/images/logo.png"));

  const std::string opening = "本报告提供了自[", middle = "] 截至 [",
                    ending = "], 过去24小时的系统自动化采集信息。";
  // Each date-time takes 19 characters. The offsets are byte counts, as size() gives them for the
  // UTF-8 text, so the length is checked before cutting.
  ASSERT_GE(lines[13].size(), opening.size() + 19 + middle.size() + 19) << lines[13];
  const std::string start = lines[13].substr(opening.size(), 19);
  const std::string now = lines[13].substr(opening.size() + 19 + middle.size(), 19);
  // Putting the cut pieces together again must give the whole line, so extra text between or after
  // them fails too.
  ASSERT_EQ(lines[13], opening + start + middle + now + ending);
  const long long apart = calendar_seconds(now) - calendar_seconds(start);
  // 24 hours are 86400 seconds; one second more is tolerated. The difference is taken on the
  // calendar, so a daylight-saving change in the period does not alter it.
  EXPECT_TRUE(apart == 86400 || apart == 86401) << start << " .. " << now;
  EXPECT_LE(before, now);
  EXPECT_LE(now, after);
  EXPECT_EQ(lines[14], "");
  EXPECT_EQ(lines[15], "### 主要指标摘要");
  EXPECT_EQ(lines[16], "");

  // The summary runs up to the first section heading.
  size_t i = 17;
  while (i < lines.size() && lines[i].rfind("## ", 0) != 0) ++i;
  // The summary may be empty; i then stays at 17, the first section heading, and the empty line
  // checked next is lines[16].
  if (i > 17) {
    EXPECT_EQ(lines[17].rfind("\t系统: ", 0), 0u) << lines[17];
  }
  EXPECT_EQ(lines[i - 1], "");

  // Fourteen sections: heading, empty line, then image lines each with an empty line.
  const std::string image_prefix = "![](" + work_ + "/images/";
  // At the start of each round i stands on a heading. The heading and its empty line take two
  // lines, each image line with its empty line two more, and a section without images passes.
  for (const std::string& heading : kHeadings) {
    ASSERT_LT(i + 1, lines.size());
    EXPECT_EQ(lines[i], "## " + heading) << "line " << i + 1;
    EXPECT_EQ(lines[i + 1], "") << "line " << i + 2;
    i += 2;
    while (i < lines.size() && lines[i].rfind("![", 0) == 0) {
      EXPECT_EQ(lines[i].rfind(image_prefix, 0), 0u) << lines[i];
      EXPECT_EQ(lines[i].back(), ')') << lines[i];
      EXPECT_EQ(lines[i + 1], "") << "line " << i + 2;
      i += 2;
    }
  }

  // i now stands on the closing heading. From there come 6 fixed lines, the time, 6 more fixed
  // lines, the notice and an empty line: 6 + 1 + 6 + 1 + 1 = 15. The assertion also covers the
  // indexes up to i + 14 used below.
  ASSERT_EQ(lines.size(), i + 15) << "closing lines";
  const std::vector<std::string> closing_before_time = {
      "## 关于本报告",
      "",
      "本报告由Corvanel科技自动化系统生成。如有疑问, 请联系[技术支持]。",
      "",
      "### 报告生成时间",
      ""};
  for (size_t k = 0; k < closing_before_time.size(); ++k) {
    EXPECT_EQ(lines[i + k], closing_before_time[k]) << "line " << i + k + 1;
  }
  // Skips the opening bracket; the comparison after it proves that nothing but the brackets
  // surrounds the 19 characters.
  const std::string generated = lines[i + 6].substr(1, 19);
  EXPECT_EQ(lines[i + 6], "[" + generated + "]");
  // Called for its own checks of the date form; the result is not needed.
  calendar_seconds(generated);
  EXPECT_LE(now, generated);
  EXPECT_LE(generated, after);
  const std::vector<std::string> tail = {"", "", "", "", "---", ""};
  for (size_t k = 0; k < tail.size(); ++k) {
    EXPECT_EQ(lines[i + 7 + k], tail[k]) << "line " << i + 8 + k;
  }
  const std::string& notice = lines[i + 13];
  EXPECT_NE(notice.find("2023"), std::string::npos) << notice;
  // The company name must appear as configured, with its tag and asterisk neither escaped nor
  // interpreted.
  EXPECT_NE(notice.find("Acme <b>*"), std::string::npos) << notice;
  EXPECT_EQ(lines[i + 14], "");

  // REPORT.html: the fixed header and footer around HTML5 output.
  const std::string html = read_bytes(folder + "/REPORT.html");
  const std::string header = "<html>\n<head>\n<meta charset=\"UTF-8\">\n</head>\n<body>";
  EXPECT_EQ(html.rfind(header, 0), 0u);
  ASSERT_GE(html.size(), 14u);
  // The closing tags "</body></html>" are 14 characters long.
  EXPECT_EQ(html.substr(html.size() - 14), "</body></html>");
  EXPECT_NE(html.find("<img src=\"/usr/local/collectd/share/images/logo.png\" alt=\"logo\" "
                      "width=\"200\" height=\"100\">"),
            std::string::npos);
  // The Markdown bold marks became <strong>, while the <b> and the lone asterisk in the company
  // name went through untouched.
  EXPECT_NE(html.find("<strong>公司名称：</strong> Acme <b>*<br>"), std::string::npos);
  EXPECT_NE(html.find("<hr>"), std::string::npos);
  EXPECT_EQ(html.find("/>"), std::string::npos) << "XHTML-style void element";
  std::vector<std::string> html_headings = {"<h1>系统信息报告</h1>"};
  for (const std::string& h : kHeadings) html_headings.push_back("<h2>" + h + "</h2>");
  expect_in_order(html, html_headings, "REPORT.html");

  // REPORT.md.pdf: its text holds the title and all headings in order.
  auto text = run_program_file("/usr/bin/pdftotext",
                               {"-enc", "UTF-8", folder + "/REPORT.md.pdf", "-"}, {}, root_.path());
  ASSERT_EQ(text.status, 0) << text.err;
  // pdftotext was given "-" as its output file, so the PDF's text arrives on standard output, in
  // text.out.
  std::vector<std::string> pdf_parts = {"系统信息报告"};
  pdf_parts.insert(pdf_parts.end(), kHeadings.begin(), kHeadings.end());
  expect_in_order(text.out, pdf_parts, "REPORT.md.pdf");
}

// On a host with graphs, the drawn PDF shows what REPORT.html shows: the same
// text in order, each image line's picture once and lossless, the logo, the
// outline of the sections with one entry per process and interface, page numbers;
// a name's invisible characters shown as their code.
TEST_F(ReportRunTest, DrawnPdfMatchesTheHtml) {
  // Fills the data directory named in the settings with one day of generated data, so that graphs
  // are drawn. The process names include a blank, parentheses and the invisible right-to-left
  // override U+202E.
  testhost::TestHostOptions host;
  host.root = root_ / "data";
  host.days = 1;
  host.cpus = 2;
  host.disks = {"sda"};
  host.nvme_disks = {};
  host.interfaces = {"lo", "eth0"};
  host.processes = {"nginx", "my worker (2)", "evil\u202Egnp.exe"};
  host.extras = false;
  testhost::write_test_host(host);
  const std::string logo = root_ / "logo.png";
  testing_support::write_png(logo, 400, 200);
  // Replaces the settings from SetUp(). The extra line has to stand before the [company_info]
  // table, since a TOML key after that header would belong to the table.
  write_settings(work_, "logo_path = \"" + logo + "\"\n");
  auto result = run({"1d"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string folder = report_folder();
  const std::string pdf = folder + "/REPORT.md.pdf";
  const std::string md = read_bytes(folder + "/REPORT.md");

  testing_support::expect_same_text(read_bytes(folder + "/REPORT.html"), pdf);
  // The logo travels with the report: copied into the image folder, named relatively.
  EXPECT_EQ(read_bytes(folder + "/images/logo.png"), read_bytes(logo));
  const std::string tag = "<img src=\"images/logo.png\" alt=\"logo\" width=\"200\" height=\"100\">";
  EXPECT_NE(md.find("\n" + tag + "\n"), std::string::npos) << md.substr(0, 200);
  EXPECT_NE(read_bytes(folder + "/REPORT.html").find(tag), std::string::npos);
  EXPECT_EQ(md.find(logo), std::string::npos) << "the host's path of the logo";

  size_t image_lines = 0;
  // Each comparison adds 0 or 1, which counts the lines that start an image.
  for (const std::string& line : split_lines(md)) image_lines += line.rfind("![", 0) == 0;
  // Without a minimum, a run that drew nothing could still satisfy the picture count below with
  // the logo alone.
  ASSERT_GT(image_lines, 20u);
  const std::vector<testing_support::PdfImage> images = testing_support::pdf_images(pdf);
  EXPECT_EQ(images.size(), image_lines + 1) << "one picture per image line and the logo";
  std::vector<int> objects;
  for (const auto& image : images) {
    EXPECT_EQ(image.encoding, "image") << "object " << image.object << " is not lossless";
    objects.push_back(image.object);
  }
  // Sorting brings equal object numbers together, so adjacent_find sees a picture that is listed
  // twice.
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(std::adjacent_find(objects.begin(), objects.end()), objects.end())
      << "an image placed twice (on two pages)";

  std::vector<std::string> top = {"系统信息报告", "报告摘要"};
  top.insert(top.end(), kHeadings.begin(), kHeadings.end());
  top.push_back("关于本报告");
  std::vector<std::string> top_found, below_processes, below_interfaces;
  // Remembers the latest top-level title, so that a depth 1 entry can be assigned to the section
  // it stands under.
  std::string section;
  for (const auto& entry : testing_support::pdf_outline(pdf)) {
    if (entry.depth == 0) {
      top_found.push_back(entry.title);
      section = entry.title;
    }
    if (entry.depth == 1 && section == "用户进程监控") below_processes.push_back(entry.title);
    if (entry.depth == 1 && section == "系统网口监控") below_interfaces.push_back(entry.title);
  }
  EXPECT_EQ(top_found, top);
  // Both lists are sorted before comparing, because the order of a directory listing is not fixed.
  std::sort(below_processes.begin(), below_processes.end());  // in the order collectd lists them
  std::sort(below_interfaces.begin(), below_interfaces.end());
  EXPECT_EQ(below_processes,
            (std::vector<std::string>{"evil<U+202E>gnp.exe", "my worker (2)", "nginx"}));
  EXPECT_EQ(below_interfaces, (std::vector<std::string>{"eth0", "lo"}));

  const std::string pages = testing_support::pdf_info(pdf, "Pages");
  // Blanks are removed from the extracted text and from the expected times, so that spacing and
  // line breaks in the layout do not matter.
  const std::string text = testing_support::without_blanks(testing_support::pdf_text(pdf));
  // The cover counts as page 1, so the page after it says 2, and the total is the PDF's full page
  // count.
  EXPECT_NE(text.find("第2页/共" + pages + "页"), std::string::npos) << "the cover has no footer";
  EXPECT_NE(text.find("进程evil<U+202E>gnp.exe"), std::string::npos) << "the caption's name";
  EXPECT_EQ(text.find("\u202E"), std::string::npos) << "the override itself";
  // The PDF alone says what the live summary is: the text keeps the frame's.
  char node[256] = {};
  ::gethostname(node, sizeof node - 1);
  EXPECT_NE(text.find("主要指标摘要以下为生成本报告的主机" + std::string(node) + "在"),
            std::string::npos);
  EXPECT_NE(text.find("的实时状态。"), std::string::npos);
  // The sentence about the live state belongs to the PDF alone; the Markdown must not contain it.
  EXPECT_EQ(md.find("实时状态"), std::string::npos);
  const std::string cover = testing_support::pdf_text(pdf, 1, 1);
  // The cover and the running header show the period line's own times, and the
  // cover the time the text says the report was made.
  const std::vector<std::string> md_lines = split_lines(md);
  ASSERT_GT(md_lines.size(), 13u);
  const std::string opening = "本报告提供了自[", middle = "] 截至 [";
  // Joins the two times cut from the Markdown's period line, so the PDF is compared with the
  // report's own text and not with a fresh clock reading.
  const std::string period = md_lines[13].substr(opening.size(), 19) + "至" +
                             md_lines[13].substr(opening.size() + 19 + middle.size(), 19);
  const auto made = std::find(md_lines.begin(), md_lines.end(), "### 报告生成时间");
  // The time stands two lines below its heading, behind an empty line. The distance must exceed 2
  // for made[2] to exist; a heading that was not found gives 0 and fails here too.
  ASSERT_GT(std::distance(made, md_lines.end()), 2) << "no generation time";
  const std::string generated = made[2].substr(1, 19);
  const std::string bare_cover = testing_support::without_blanks(cover);
  EXPECT_NE(bare_cover.find("统计期间：" + testing_support::without_blanks(period)),
            std::string::npos)
      << period << "\n"
      << cover;
  EXPECT_NE(bare_cover.find("生成时间：" + testing_support::without_blanks(generated)),
            std::string::npos)
      << generated << "\n"
      << cover;
  // Page 2 is the first one after the cover, so the period found there comes from the running
  // header.
  EXPECT_NE(testing_support::without_blanks(testing_support::pdf_text(pdf, 2, 2))
                .find(testing_support::without_blanks(period)),
            std::string::npos)
      << "the running header shows " << period;
  EXPECT_EQ(cover.find("报告摘要"), std::string::npos) << "the body starts on a new page";
  EXPECT_NE(text.find("第" + pages + "页/共" + pages + "页"), std::string::npos);
}

// The wkhtmltopdf converter, chosen in the settings, still makes the PDF (where
// the release has wkhtmltopdf: Debian 13 no longer does).
TEST_F(ReportRunTest, WkhtmltopdfConverterStillMakesThePdf) {
  const char* path = std::getenv("PATH");
  // An unset PATH is searched as an empty one, since a string cannot be built from a null pointer.
  if (find_on_path("wkhtmltopdf", path ? path : "").empty()) GTEST_SKIP() << "no wkhtmltopdf";
  write_settings(work_, "pdf_converter = \"wkhtmltopdf\"\n");
  auto result = run({"1d"});
  ASSERT_EQ(result.status, 0) << result.err;
  const std::string pdf = report_folder() + "/REPORT.md.pdf";
  std::vector<std::string> parts = {"系统信息报告"};
  parts.insert(parts.end(), kHeadings.begin(), kHeadings.end());
  expect_in_order(testing_support::pdf_text(pdf), parts, "REPORT.md.pdf");
  // A Producer naming cairo would mean that the converter chosen in the settings was not used.
  EXPECT_EQ(testing_support::pdf_info(pdf, "Producer").find("cairo"), std::string::npos)
      << "not drawn by wkhtmltopdf";
}

// A second run while one holds the work folder stops at once and touches nothing.
TEST_F(ReportRunTest, SecondRunWhileLockedTouchesNothing) {
  fs::create_directories(work_);
  write_bytes(work_ + "/keep.txt", "mine");
  // The test itself plays the first run by locking the folder. A flock belongs to one opening of
  // the folder, so the program's own opening conflicts with it; the descriptor stays open until
  // the run has ended.
  int fd = ::open(work_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  // LOCK_NB makes the test fail at once instead of hanging if the lock cannot be had.
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  auto result = run({"1d 2h"});
  ::close(fd);
  EXPECT_EQ(result.status, 1);
  // The period is printed as typed, blank included, and 1d 2h makes 24 + 2 = 26 hours; this line
  // comes out even though the run then stops.
  EXPECT_EQ(result.out, "Generating report for duration: 1d 2h (26 hours)\n");
  EXPECT_EQ(fatal_lines(result.err), 1) << result.err;
  EXPECT_NE(result.err.find("another kelmotra_run is using work folder " + work_),
            std::string::npos)
      << result.err;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(work_)) names.push_back(entry.path().filename());
  // The listing must hold the test's own file and nothing else, so a log, folder or lock file left
  // by the refused run would show.
  EXPECT_EQ(names, std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(read_bytes(work_ + "/keep.txt"), "mine");
}

TEST_F(ReportRunTest, UncreatableWorkFolderIsNamed) {
  write_bytes(root_ / "file", "x");
  struct Row {
    std::string work_path, reason;
  };
  // In the first row a parent of the work folder is a plain file, in the second the work folder
  // itself is one; both must end with the same reason.
  const std::vector<Row> rows = {
      {root_ / "file/work", "Not a directory"},
      {root_ / "file", "Not a directory"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.work_path);
    write_settings(row.work_path);
    auto result = run({"1h"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(fatal_lines(result.err), 1) << result.err;
    EXPECT_NE(result.err.find(row.work_path), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(row.reason), std::string::npos) << result.err;
    EXPECT_EQ(read_bytes(root_ / "file"), "x");
  }
}

// A folder without write permission is refused at once, naming it; the run is
// an unprivileged user's, since the superuser writes everywhere.
TEST_F(ReportRunTest, UnwritableWorkFolderIsNamed) {
  using testing_support::give_to_unprivileged;
  // The other user has to pass through the root to reach the settings and the work folder.
  fs::permissions(root_.path(), fs::perms::owner_all | fs::perms::group_read |
                                    fs::perms::group_exec | fs::perms::others_read |
                                    fs::perms::others_exec);
  // The settings file has mode 0600, so its reader must also be its owner.
  ASSERT_TRUE(give_to_unprivileged(settings_));
  fs::create_directories(work_);
  ASSERT_TRUE(give_to_unprivileged(work_));
  // Takes write permission from the owner as well, after the change of owner, so the folder can be
  // entered and listed but not written.
  fs::permissions(work_, fs::perms::owner_read | fs::perms::owner_exec);
  const std::vector<std::string> argv = testing_support::as_unprivileged({KELMOTRA_RUN_PATH, "1h"});
  // The first element is the program to start and the rest its arguments, because run_program_file
  // puts the program name in front itself.
  auto result = run_program_file(argv[0], {argv.begin() + 1, argv.end()},
                                 {{"KELMOTRA_CONFIG", settings_}}, root_.path());
  fs::permissions(work_, fs::perms::owner_all);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(fatal_lines(result.err), 1) << result.err;
  EXPECT_NE(
      result.err.find("kelmotra_run: cannot write in work folder " + work_ + ": Permission denied"),
      std::string::npos)
      << result.err;
  EXPECT_TRUE(fs::is_empty(work_));
}

// start_date_from takes a filled std::tm, so the cases depend on neither the clock nor the
// machine's zone. In the leap year row, 365 days back from 5 March 2024 pass 29 February and end
// on 6 March 2023.
TEST(ReportDatesTest, StartDateStepsBackOnTheCalendar) {
  struct Row {
    int year, month, day, hour, minute, second, isdst, hours;
    std::string start;
  };
  const std::vector<Row> rows = {
      {2024, 3, 5, 7, 9, 30, 0, 1, "2024-03-05 06:09:30"},
      {2024, 3, 5, 7, 9, 30, 0, 24, "2024-03-04 07:09:30"},
      {2024, 1, 1, 0, 30, 0, 0, 1, "2023-12-31 23:30:00"},
      {2024, 3, 1, 0, 0, 0, 0, 24, "2024-02-29 00:00:00"},
      // 8760 hours are 365 days: across a 29 February that is not the same date.
      {2024, 3, 5, 7, 9, 30, 0, 8760, "2023-03-06 07:09:30"},
      {2023, 3, 5, 7, 9, 30, 0, 8760, "2022-03-05 07:09:30"},
      // Daylight-saving changes inside the period are not corrected for.
      {2024, 3, 31, 3, 30, 0, 1, 2, "2024-03-31 01:30:00"},
      {2024, 10, 27, 2, 30, 0, 0, 1, "2024-10-27 01:30:00"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.start);
    std::tm now{};
    // std::tm counts years from 1900 and months from 0, so March 2024 is stored as 124 and 2.
    now.tm_year = row.year - 1900;
    now.tm_mon = row.month - 1;
    now.tm_mday = row.day;
    now.tm_hour = row.hour;
    now.tm_min = row.minute;
    now.tm_sec = row.second;
    // The flag must not shift the result: with isdst 1, 03:30 on 31 March less 2 hours still has
    // to read 01:30.
    now.tm_isdst = row.isdst;
    EXPECT_EQ(start_date_from(now, row.hours), row.start);
  }
}

// The period's start and end, and the PDF's creation date, all come from the one
// reading they are given, as local date-times.
TEST(ReportDatesTest, DatesOfOneReading) {
  const std::time_t now = std::time(nullptr);
  const std::string end = get_date(now);
  // Both texts come from the same reading and are compared on the calendar, so the differences are
  // exact: 8760 hours are 365 days of 86400 seconds, with no tolerance for a second clock reading.
  EXPECT_EQ(calendar_seconds(end) - calendar_seconds(get_start_date(now, 8760)), 365LL * 86400);
  EXPECT_EQ(calendar_seconds(end) - calendar_seconds(get_start_date(now, 1)), 3600);
  std::string iso = get_iso_date(now);
  // 19 characters of date and time plus 6 of zone offset, such as "+08:00", make 25. The sign is
  // thus at index 19 and the offset's colon at 22.
  ASSERT_EQ(iso.size(), 25u) << iso;
  EXPECT_EQ(iso.substr(0, 10) + " " + iso.substr(11, 8), end) << iso;
  EXPECT_EQ(iso[10], 'T') << iso;
  EXPECT_TRUE((iso[19] == '+' || iso[19] == '-') && iso[22] == ':') << iso;
}

TEST(ReportDatesTest, JoinPath) {
  struct Row {
    std::string first, second, joined;
  };
  // An absolute second path replaces the first, a slash already there is not doubled, and an empty
  // first part adds none. An empty second part still leaves the separator at the end.
  const std::vector<Row> rows = {
      {"images", "/usr/local/collectd/share/images/logo.png",
       "/usr/local/collectd/share/images/logo.png"},
      {"/opt/Corvanel/kelmotra", "images", "/opt/Corvanel/kelmotra/images"},
      {"/w/", "images", "/w/images"},
      {"", "images", "images"},
      {"/w", "", "/w/"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(join_path(row.first, row.second), row.joined) << row.first << " + " << row.second;
  }
}

}  // namespace
}  // namespace kelmotra
