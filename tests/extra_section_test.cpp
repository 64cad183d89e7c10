// A fifteenth graph section, plugged in by one test-only row: the report draws
// it under its heading, says why it is empty when it draws nothing, and the
// findings file that reason under it, with nothing changed outside the row.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <rrd.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/extended_regex.h"
#include "base/unique_fd.h"
#include "graphs/generator_core.h"
#include "graphs/graph_call.h"
#include "graphs/graph_sections.h"
#include "graphs/metric_files.h"
#include "graphs/section_run.h"
#include "pdf_tools.h"
#include "report/generate_report.h"
#include "report/system_readings.h"
#include "rrd/series_source.h"
#include "settings/config.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempFolder;

constexpr const char* kExtraHeading = "附加测试节";
constexpr const char* kExtraFiles[] = {"extra/value.rrd"};

// The test-only section's generator: one graph of extra/value.rrd.
class ExtraGraphGenerator {
 public:
  explicit ExtraGraphGenerator(const GraphContext& context)
      : core("extra_section_test.ExtraGraphGenerator", context) {}

  std::vector<GraphEntry> generate_all_graphs() {
    const std::string path = core.metric_path("extra", "value.rrd");
    if (!is_present(path)) return {std::nullopt};
    std::vector<std::string> args =
        core.standard_args(core.image_path("extra.png"), kExtraHeading, "value");
    args.push_back("DEF:v=" + element_path(path) + ":value:AVERAGE");
    args.emplace_back("LINE1:v#00AA00:value");
    return {core.draw(args, {"附加值", "", ""})};
  }

  GeneratorCore core;
};

// The fourteen rows, then the test's own.
std::vector<SectionRow> with_extra_section() {
  std::vector<SectionRow> rows(graph_sections().begin(), graph_sections().end());
  rows.push_back({{static_cast<SectionId>(rows.size()), kExtraHeading, "extra", FolderRule::Fixed,
                   "", kExtraFiles, "extra/value.rrd"},
                  &run_section<ExtraGraphGenerator>});
  return rows;
}

// Writes an RRD file of one gauge "value" at `path`, ending now.
void write_value_file(const std::string& path) {
  fs::create_directories(fs::path(path).parent_path());
  const char* args[] = {"DS:value:GAUGE:20:U:U", "RRA:AVERAGE:0.5:1:400"};
  rrd_clear_error();
  ASSERT_EQ(rrd_create_r(path.c_str(), 10, std::time(nullptr) - 3600, 2, args), 0)
      << rrd_get_error();
}

// The text of `markdown` from the line "## {heading}" up to the next level-2
// heading; "" when there is no such line.
std::string section_text(const std::string& markdown, const std::string& heading) {
  const size_t from = markdown.find("## " + heading + "\n");
  if (from == std::string::npos) return "";
  const size_t to = markdown.find("\n## ", from + 1);
  return markdown.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

TEST(ExtraSectionTest, ATestRowIsDrawnExplainedWhenEmptyAndJudged) {
  struct Case {
    const char* name;
    bool with_file;
    const char* under_heading;  // what the section's text starts with, after its heading
  };
  const Case cases[] = {
      {"drawn", true, "## 附加测试节\n\n![图 1　附加值](images/extra.png)\\\n图 1　附加值\n"},
      {"empty", false, "## 附加测试节\n\n本节无图：数据中未找到 extra 插件的任何文件夹"},
  };
  const std::vector<SectionRow> sections = with_extra_section();
  for (const Case& c : cases) {
    TempFolder root{"extra-section"};
    const std::string host = root / "data/web01";
    fs::create_directories(host);
    if (c.with_file) write_value_file(host + "/extra/value.rrd");
    const std::string work = root / "work";
    fs::create_directories(work + "/images");

    ReportSettings settings;
    settings.image_path = "images";
    settings.logo_path = "logo.png";
    settings.disk_names = std::make_shared<const ExtendedRegex>(kDefaultDiskNamePattern);
    settings.flush_collectd = false;
    settings.findings = true;
    settings.host_data_from_settings = true;
    const CollectdData collectd{.configuration = {},
                                .host = {.data_root = root / "data",
                                         .host = "web01",
                                         .directory = host,
                                         .root_origin = "the test",
                                         .host_origin = "the test"}};
    LibrrdRenderer renderer;
    LibrrdSeriesSource series;
    LinuxStatistics statistics;
    // The report is written in the current folder, as the run enters its work folder.
    const UniqueFd back(::open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    ASSERT_GE(back.get(), 0);
    ASSERT_EQ(::chdir(work.c_str()), 0);
    generate_report({.settings = settings,
                     .collectd = collectd,
                     .renderer = renderer,
                     .series = series,
                     .statistics = statistics,
                     .work_path = work,
                     .hours = 1,
                     .now = std::time(nullptr)},
                    sections);
    ASSERT_EQ(::fchdir(back.get()), 0);

    const std::string md = read_bytes(work + "/REPORT.md");
    const std::string text = section_text(md, kExtraHeading);
    EXPECT_EQ(text.rfind(c.under_heading, 0), 0u) << c.name << ":\n" << text;
    // The test section comes last, after the process section.
    EXPECT_GT(md.find("## 附加测试节"), md.find("## 用户进程监控")) << c.name;
    // The findings see it: its reason is one of their items, filed under its heading.
    const std::string findings = section_text(md, "关键发现");
    EXPECT_EQ(findings.find(kExtraHeading) != std::string::npos, !c.with_file) << c.name << ":\n"
                                                                               << findings;
    EXPECT_TRUE(fs::exists(work + "/REPORT.md.pdf")) << c.name;
    if (c.with_file) {
      EXPECT_NE(testing_support::pdf_text(work + "/REPORT.md.pdf").find(kExtraHeading),
                std::string::npos)
          << c.name;
    }
  }
}

}  // namespace
}  // namespace kelmotra
