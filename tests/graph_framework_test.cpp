/*
 * Checks the ground that the graph generators stand on: which host folder is read, what counts as
 * a present metric file, how maps, lists, legends, colours and graph elements turn into text, and
 * what a section run does to its image folder. The text helpers are tested as tables of input and
 * expected output, so a new case is usually one more row. Tests that need real files work under a
 * mkdtemp folder in /tmp that is removed afterwards. The generator tests build a GraphContext by
 * hand and read results through the generator's core member. One test forks, because it has to
 * change the host name.
 */
#include <gtest/gtest.h>
#include <limits.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "base/failure.h"
#include "collectd/collectd_config.h"
#include "collectd/host_data_choice.h"
#include "collectd/host_name.h"
#include "graphs/element_template.h"
#include "graphs/generate_buddyinfo_graphs.h"
#include "graphs/generate_cpus_graphs.h"
#include "graphs/generate_disk_graphs.h"
#include "graphs/generate_hugepages_graphs.h"
#include "graphs/generate_load_graphs.h"
#include "graphs/generate_memory_graphs.h"
#include "graphs/generate_sensors_graphs.h"
#include "graphs/generate_smart_graphs.h"
#include "graphs/graph_context.h"
#include "graphs/graph_styles.h"
#include "graphs/metric_files.h"
#include "graphs/section_run.h"
#include "settings/config.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;

// A temporary folder, removed afterwards.
class ScratchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the six X's in place, so the template must be a writable array and not a
    // pointer to a literal.
    char tmpl[] = "/tmp/kelmotra-framework-XXXXXX";
    root_ = ::mkdtemp(tmpl);
  }
  // remove_all deletes a symbolic link itself and does not follow it, so tests may leave links of
  // any kind in root_.
  void TearDown() override { fs::remove_all(root_); }
  std::string root_;
};

// The host folder chosen with nothing set: no settings, an empty collectd
// configuration, no resolver answer, and every folder present.
HostData default_host_data(const std::string& host_name) {
  // The two callbacks answer for the resolver and for the folder check, so the choice depends
  // neither on this machine's network nor on its having /var/lib/collectd.
  return choose_host_data(
      HostDataSettings{}, CollectdConfig{}, host_name,
      [](const std::string&) { return std::string(); }, [](const std::string&) { return true; });
}

TEST(HostDataDirectoryTest, DataRootSlashHostName) {
  struct utsname host {};
  // uname supplies the node name independently of system_host_name(), so the comparison below does
  // not test the function against itself.
  ASSERT_EQ(::uname(&host), 0);
  EXPECT_EQ(system_host_name(), host.nodename);
  const HostData chosen = default_host_data(system_host_name());
  EXPECT_EQ(chosen.data_root, "/var/lib/collectd");
  const std::string expected = std::string("/var/lib/collectd/") + host.nodename;
  EXPECT_EQ(chosen.directory, expected);

  // This test has no fixture, so it makes its own folder and removes it at the end.
  char tmpl[] = "/tmp/kelmotra-framework-XXXXXX";
  const char* made = ::mkdtemp(tmpl);
  ASSERT_NE(made, nullptr);
  const std::string images = std::string(made) + "/images";
  LibrrdRenderer renderer;
  const GraphContext context{
      .data_folder = chosen.directory, .image_folder = images, .renderer = renderer};
  CpusGraphGenerator cpus(context);
  EXPECT_EQ(cpus.core.rrd_dir, expected);
  EXPECT_EQ(cpus.core.metric_path("cpu-0", "cpu-idle.rrd"), expected + "/cpu-0/cpu-idle.rrd");
  EXPECT_EQ(cpus.core.image_path("cpu-0_utilization.png"), images + "/cpu-0_utilization.png");
  // The parent of images is the mkdtemp folder, so this removes the whole of it. The checks after
  // the mkdtemp assertion are EXPECTs, which carry on after a failure; an ASSERT among them would
  // return early and leave the folder behind.
  fs::remove_all(fs::path(images).parent_path());
}

// The host name is taken whole and unchanged, even at the longest length the
// kernel allows. Runs in a child with a host name of its own (needs the right to
// make a UTS namespace; skipped without it).
TEST(HostDataDirectoryTest, LongestMixedCaseHostNameIsUsedAsItComes) {
  std::string name = "Web01.Example.COM-";
  // Pads the 18-character prefix with 'x' up to HOST_NAME_MAX. With Linux's limit of 64 that adds
  // 46 characters, so a name cut short by even one character fails the comparison.
  name.resize(HOST_NAME_MAX, 'x');
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The order matters: || calls sethostname only once unshare has succeeded. Without a UTS
    // namespace of its own, the child would rename the machine itself. Exit code 77 tells the
    // parent to skip.
    if (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(name.c_str(), name.size()) != 0) {
      ::_exit(77);
    }
    // An exception must not leave this block, or the child would unwind into its copy of the test
    // runner and carry on as a second test process.
    try {
      const std::string host_name = system_host_name();
      // The child reports through its exit code because a gtest failure recorded here would stay
      // in its own memory. _exit also avoids running exit handlers and flushing stdio buffers
      // copied from the parent.
      const bool whole = host_name == name &&
                         default_host_data(host_name).directory == "/var/lib/collectd/" + name;
      ::_exit(whole ? 0 : 1);
    } catch (...) {
      ::_exit(2);
    }
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // WEXITSTATUS means something only after a normal exit, so a child killed by a signal fails here
  // first.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "cannot set a host name here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: a changed name, 2: the name was refused";
}

TEST_F(ScratchTest, PresentMeansARegularFileLinksFollowed) {
  std::ofstream(root_ + "/file") << "x";
  fs::create_directory(root_ + "/folder");
  fs::create_symlink(root_ + "/file", root_ + "/link-to-file");
  fs::create_symlink(root_ + "/folder", root_ + "/link-to-folder");
  // The target is not created anywhere in this test, so the link exists but leads nowhere.
  fs::create_symlink(root_ + "/gone", root_ + "/dangling");
  struct Case {
    const char* name;
    bool present;
  };
  const Case cases[] = {{"file", true},      {"link-to-file", true},
                        {"folder", false},   {"link-to-folder", false},
                        {"dangling", false}, {"missing", false}};
  for (const Case& c : cases) EXPECT_EQ(is_present(root_ + "/" + c.name), c.present) << c.name;

  // With no files to check, nothing is missing, so an empty map counts as present.
  EXPECT_TRUE(all_present({}));
  EXPECT_TRUE(all_present({{"a", root_ + "/file"}, {"b", root_ + "/link-to-file"}}));
  // One entry that is not a regular file is enough to make the whole map incomplete.
  EXPECT_FALSE(all_present({{"a", root_ + "/file"}, {"b", root_ + "/folder"}}));
}

TEST(MessageRenderingTest, MapAndListTexts) {
  EXPECT_EQ(map_text({}), "{}");
  EXPECT_EQ(map_text({{"idle", "/var/lib/collectd/web01/cpu-0/cpu-idle.rrd"}}),
            "{'idle': '/var/lib/collectd/web01/cpu-0/cpu-idle.rrd'}");
  // Map order, not sorted.
  EXPECT_EQ(map_text({{"used", "/m/used.rrd"}, {"buffered", "/m/buffered.rrd"}}),
            "{'used': '/m/used.rrd', 'buffered': '/m/buffered.rrd'}");
  EXPECT_EQ(list_text({}), "[]");
  EXPECT_EQ(list_text({"hugepages-b"}), "['hugepages-b']");
  // The input is deliberately out of alphabetical order, to show that the list is not sorted.
  EXPECT_EQ(list_text({"hugepages-b", "hugepages-a"}), "['hugepages-b', 'hugepages-a']");
}

TEST(GraphStylesTest, PaletteValues) {
  struct Entry {
    const char* name;
    const char* value;
    const char* expected;
  };
  const Entry palette[] = {
      {"FullRed", Colors::FullRed, "#FF0000"},
      {"FullGreen", Colors::FullGreen, "#00E000"},
      {"FullBlue", Colors::FullBlue, "#0000FF"},
      {"FullYellow", Colors::FullYellow, "#F0A000"},
      {"FullCyan", Colors::FullCyan, "#00A0FF"},
      {"LightGray", Colors::LightGray, "#C7C7C7"},
      {"HalfRed", Colors::HalfRed, "#F7B7B7"},
      {"HalfGreen", Colors::HalfGreen, "#B7EFB7"},
      {"HalfBlue", Colors::HalfBlue, "#B7B7F7"},
      {"HalfYellow", Colors::HalfYellow, "#F3DFB7"},
      {"HalfCyan", Colors::HalfCyan, "#B7DFF7"},
      {"HalfMagenta", Colors::HalfMagenta, "#DFB7F7"},
      {"HalfBlueGreen", Colors::HalfBlueGreen, "#89B3C9"},
      {"DeuteranopiaRed", Colors::DeuteranopiaRed, "#B82E2E"},
      {"DeuteranopiaGreen", Colors::DeuteranopiaGreen, "#29A329"},
      {"DeuteranopiaBlue", Colors::DeuteranopiaBlue, "#3366CC"},
      {"DeuteranopiaPurple", Colors::DeuteranopiaPurple, "#A878D1"},
      {"DeuteranopiaYellow", Colors::DeuteranopiaYellow, "#FFDB58"},
      {"DeuteranopiaOrange", Colors::DeuteranopiaOrange, "#FF9900"},
      {"BrightRed", Colors::BrightRed, "#FF0000"},
      {"BrightBlue", Colors::BrightBlue, "#007BFF"},
      {"BrightGreen", Colors::BrightGreen, "#00FF00"},
      {"BrightMagenta", Colors::BrightMagenta, "#FF00FF"},
  };
  // With no values of its own to add, the lookup holds just the palette names.
  const Substitutions by_name = with_palette({});
  for (const Entry& e : palette) {
    // Both sides are char pointers, so EXPECT_STREQ is needed to compare the text and not the
    // addresses. The next check reaches the same colour by name, turning "{FullRed}" into
    // "#FF0000".
    EXPECT_STREQ(e.value, e.expected) << e.name;
    EXPECT_EQ(fill_template(std::string("{") + e.name + "}", by_name), e.expected) << e.name;
  }
  // The appended 80 is RRDtool's hexadecimal alpha byte: 128 of 255, about half opaque.
  EXPECT_EQ(translucent(Colors::DeuteranopiaBlue), "#3366CC80");
}

TEST(GraphStylesTest, Capitalised) {
  struct Case {
    const char* name;
    const char* legend;
  };
  // The first character is raised and the rest lowered, so "SDA" becomes "Sda". A leading digit
  // has no case, yet the letters after it are still lowered: "4KB" gives "4kb". Hyphens and
  // underscores do not start a new word.
  const Case cases[] = {
      {"user", "User"},
      {"4KB", "4kb"},
      {"conntrack-max", "Conntrack-max"},
      {"shm-bytes-rss", "Shm-bytes-rss"},
      {"mm-2048Kb-free", "Mm-2048kb-free"},
      {"smart_attribute-total-lbas-read", "Smart_attribute-total-lbas-read"},
      {"SDA", "Sda"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(capitalised(c.name), c.legend) << c.name;
}

TEST(ElementTemplateTest, FillsNamesAndKeepsEverythingElse) {
  // The value of file itself contains "{state}". The first case expects it to come out untouched,
  // which shows that inserted values are not scanned for names again.
  const Substitutions values = with_palette({{"state", "user"}, {"file", "/d/{state}:x.rrd"}});
  struct Case {
    const char* element;
    const char* expected;
  };
  const Case cases[] = {
      {"DEF:{state}={file}:value:AVERAGE", "DEF:user=/d/{state}:x.rrd:value:AVERAGE"},
      {"LINE1:{state}{DeuteranopiaBlue}:User", "LINE1:user#3366CC:User"},
      {"AREA:{state}{DeuteranopiaBlue}80", "AREA:user#3366CC80"},
      {"GPRINT:io:MAX:Max Time\\: %6.2lf ms", "GPRINT:io:MAX:Max Time\\: %6.2lf ms"},
      {"COMMENT:\\n", "COMMENT:\\n"},
      {"LINE1:te_avg#FF0000:Average Temperature\\l", "LINE1:te_avg#FF0000:Average Temperature\\l"},
  };
  for (const Case& c : cases) EXPECT_EQ(fill_template(c.element, values), c.expected) << c.element;
  // An unknown name and an unclosed brace both throw, so a mistyped template cannot reach the
  // renderer half filled.
  EXPECT_THROW(fill_template("DEF:{nothing}", values), Failure);
  EXPECT_THROW(fill_template("DEF:{state", values), Failure);
  // RRDtool separates the fields of an element with colons, so a colon inside a path has to be
  // escaped.
  EXPECT_EQ(element_path("/var/lib/collectd/a:b/x.rrd"), "/var/lib/collectd/a\\:b/x.rrd");
}

// Runs generator G as its section runs it and returns the name of its logger.
template <class G>
std::string run_and_name(const GraphContext& context) {
  run_section<G>(context);
  // Builds a second generator just to read its logger's name.
  return G(context).core.logger.name();
}

// What every section's run does first, whatever its generator.
struct GeneratorKind {
  const char* logger;
  std::function<std::string(const GraphContext& context)> construct;  // returns the logger name
};

// Each row pairs the expected logger name with the run_and_name instantiation for that generator
// type; the loop in the next test picks up added rows by itself.
const GeneratorKind kGenerators[] = {
    {"generate_cpus_graphs.CpusGraphGenerator", &run_and_name<CpusGraphGenerator>},
    {"generate_sensors_graphs.CputempGraphGenerator", &run_and_name<CputempGraphGenerator>},
    {"generate_load_graphs.LoadStateGraphGenerator", &run_and_name<LoadStateGraphGenerator>},
    {"generate_disk_graphs.DiskGraphGenerator", &run_and_name<DiskGraphGenerator>},
    {"generate_smart_graphs.SmartGraphGenerator", &run_and_name<SmartGraphGenerator>},
    {"generate_memory_graphs.MemoryStateGraphGenerator", &run_and_name<MemoryStateGraphGenerator>},
    {"generate_buddyinfo_graphs.BuddyInfoStateGraphGenerator",
     &run_and_name<BuddyInfoStateGraphGenerator>},
    {"generate_hugepages_graphs.HugePageGraphGenerator", &run_and_name<HugePageGraphGenerator>},
};

TEST_F(ScratchTest, SectionRunsNameTheLoggerAndCreateTheImageFolder) {
  LibrrdRenderer renderer;
  // Generators writing into `image_folder`, over a data folder that is never
  // checked at construction.
  auto context = [&](const std::string& image_folder) {
    return GraphContext{
        .data_folder = root_ + "/no-data-root",
        .image_folder = image_folder,
        .renderer = renderer,
        .disk_names = std::make_shared<const ExtendedRegex>(kDefaultDiskNamePattern)};
  };
  for (const GeneratorKind& g : kGenerators) {
    SCOPED_TRACE(g.logger);
    // The logger name keeps the generators' folders apart. Several levels of this path do not
    // exist yet, so the run has to create the parents as well.
    const std::string fresh = root_ + "/" + g.logger + "/work/images";
    EXPECT_EQ(g.construct(context(fresh)), g.logger);
    EXPECT_TRUE(fs::is_directory(fresh));

    // An existing folder is used unchanged.
    std::ofstream(fresh + "/kept.png") << "x";
    g.construct(context(fresh));
    EXPECT_TRUE(fs::exists(fresh + "/kept.png"));

    // A plain file in its place is a failure naming the folder.
    const std::string blocked = root_ + "/" + g.logger + "/blocked";
    // An ofstream does not create folders; this works because the first run above already made the
    // parent folder.
    std::ofstream(blocked) << "x";
    try {
      g.construct(context(blocked));
      // Reached only if the run did not throw.
      ADD_FAILURE() << "a file where the image folder goes must fail";
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find(blocked), std::string::npos) << e.what();
    }
  }
  // None of the runs may create the data folder as a side effect.
  EXPECT_FALSE(fs::exists(root_ + "/no-data-root"));
}

}  // namespace
}  // namespace kelmotra
