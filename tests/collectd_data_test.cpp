/*
 * Checks how collectd's configuration, the program's own settings and the machine's names lead to
 * the folder that holds one host's data. Most of the flow is read_collectd_config turning files in
 * a temporary folder into a CollectdConfig, which choose_host_data then combines with the
 * settings; some tests fill the CollectdConfig by hand. The name resolver and the test for an
 * existing folder are passed in as callbacks, so these choices do not depend on the real machine.
 * The last test runs the whole program instead, with real folders and the real host name.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "base/failure.h"
#include "collectd/collectd_config.h"
#include "collectd/host_data_choice.h"
#include "program_run.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::TempFolder;
using testing_support::write_text;

// Every "{root}" in `text` replaced by `root`.
std::string rooted(std::string text, const std::string& root) {
  // The 6 is the length of "{root}". The search resumes where the replacement begins, so the loop
  // ends only if `root` does not itself contain "{root}".
  for (size_t at = text.find("{root}"); at != std::string::npos; at = text.find("{root}", at)) {
    text.replace(at, 6, root);
  }
  return text;
}

// The resolver's answer on this pretend machine: host name "vm", canonical name
// "vm.example.org".
std::string pretend_canonical(const std::string& host) {
  // A fixed answer keeps the tests off the network and makes the canonical name the same on every
  // machine.
  return host == "vm" ? "vm.example.org" : "";
}

// One case of the table below. `folders` is all that the pretend file system holds, and its order
// does not matter. It often lists more than the expected folder: the extra ones exist as well, so
// a wrong order of preference picks one of them and fails the case.
struct Shape {
  std::string name;
  std::vector<std::pair<std::string, std::string>> files;  // under {root}; "collectd.conf" is read
  HostDataSettings settings;                               // paths filled by the test
  std::vector<std::string> folders;                        // host folders that exist
  std::string directory;                                   // the folder chosen
  std::string origin;                                      // part of where it came from
};

// Holds the LoadPlugin line as well as the block, because the DataDir of a plugin that is not
// loaded is not used. It has to stay above kShapes: both are built at program start in the order
// they are defined, and kShapes copies this text.
const std::string kRrdtool =
    "LoadPlugin rrdtool\n<Plugin rrdtool>\n\tDataDir \"/var/lib/collectd/rrd\"\n</Plugin>\n";

// The cases show the order in which host names are tried: the host setting, collectd's Hostname,
// the canonical name unless FQDNLookup is off, then the plain host name. For the root,
// data_directory comes before DataDir, then BaseDir, then the default. In the case with a Filter,
// 10-a.conf is read before 20-b.conf and the later DataDir replaces the earlier, giving /second;
// 30-c.txt does not match "*.conf", and .40-hidden.conf is left out although its ending matches.
const std::vector<Shape> kShapes = {
    {"no collectd.conf: the default root and the canonical name",
     {},
     {},
     {"/var/lib/collectd/vm.example.org", "/var/lib/collectd/vm"},
     "/var/lib/collectd/vm.example.org",
     "the default"},
    {"no canonical folder: the host name",
     {},
     {},
     {"/var/lib/collectd/vm"},
     "/var/lib/collectd/vm",
     "the host name"},
    {"DataDir in the main file",
     {{"collectd.conf", "FQDNLookup true\n" + kRrdtool}},
     {},
     {"/var/lib/collectd/rrd/vm.example.org", "/var/lib/collectd/rrd/vm"},
     "/var/lib/collectd/rrd/vm.example.org",
     "FQDNLookup is on"},
    {"FQDNLookup false: no canonical name",
     {{"collectd.conf", "FQDNLookup false\n" + kRrdtool}},
     {},
     {"/var/lib/collectd/rrd/vm.example.org", "/var/lib/collectd/rrd/vm"},
     "/var/lib/collectd/rrd/vm",
     "the host name"},
    {"Hostname set",
     {{"collectd.conf", "Hostname \"collector-7\"\n" + kRrdtool}},
     {},
     {"/var/lib/collectd/rrd/collector-7", "/var/lib/collectd/rrd/vm.example.org"},
     "/var/lib/collectd/rrd/collector-7",
     "collectd's Hostname in {root}/collectd.conf"},
    {"Hostname set but without a folder",
     {{"collectd.conf", "Hostname \"gone\"\n" + kRrdtool}},
     {},
     {"/var/lib/collectd/rrd/vm.example.org"},
     "/var/lib/collectd/rrd/vm.example.org",
     "the canonical name of vm"},
    {"DataDir in an included file",
     {{"collectd.conf", "LoadPlugin rrdtool\nInclude \"{root}/rrd.conf\"\n"},
      {"rrd.conf", "<Plugin rrdtool>\n  DataDir \"/inc\"\n</Plugin>\n"}},
     {},
     {"/inc/vm.example.org"},
     "/inc/vm.example.org",
     "rrdtool DataDir in {root}/collectd.conf"},
    {"DataDir in an included folder with a Filter: the last matching file in name order wins",
     {{"collectd.conf",
       "LoadPlugin rrdtool\n<Include \"{root}/conf.d\">\n\tFilter \"*.conf\"\n</Include>\n"},
      {"conf.d/20-b.conf", "<Plugin rrdtool>\n  DataDir \"/second\"\n</Plugin>\n"},
      {"conf.d/10-a.conf", "<Plugin rrdtool>\n  DataDir \"/first\"\n</Plugin>\n"},
      {"conf.d/30-c.txt", "<Plugin rrdtool>\n  DataDir \"/not-a-conf\"\n</Plugin>\n"},
      {"conf.d/.40-hidden.conf", "<Plugin rrdtool>\n  DataDir \"/hidden\"\n</Plugin>\n"}},
     {},
     {"/second/vm", "/first/vm", "/not-a-conf/vm", "/hidden/vm"},
     "/second/vm",
     ""},
    {"quoted with escapes",
     {{"collectd.conf",
       "LoadPlugin rrdtool\n<Plugin \"rrdtool\">\n  DataDir \"/d/a \\\"b\\\" "
       "\\\\c\"\n</Plugin>\n"}},
     {},
     {"/d/a \"b\" \\c/vm"},
     "/d/a \"b\" \\c/vm",
     ""},
    {"commented out",
     {{"collectd.conf",
       "# DataDir \"/nope\"\nBaseDir \"/base\" # where collectd runs\n<Plugin rrdtool>\n"
       "#\tDataDir \"/nope\"\n</Plugin>\n"}},
     {},
     {"/base/vm", "/nope/vm"},
     "/base/vm",
     "collectd's BaseDir"},
    {"relative DataDir under BaseDir",
     {{"collectd.conf",
       "LoadPlugin rrdtool\nBaseDir \"/base/\"\n<Plugin rrdtool>\n  DataDir \"rrd\"\n</Plugin>\n"}},
     {},
     {"/base/rrd/vm"},
     "/base/rrd/vm",
     "under BaseDir /base/"},
    {"keys of any case and a continued line",
     {{"collectd.conf",
       "loadplugin RRDtool\nfqdnlookup no\n<plugin RRDTool>\n  datadir \\\n    "
       "\"/ci\"\n</plugin>\n"}},
     {},
     {"/ci/vm.example.org", "/ci/vm"},
     "/ci/vm",
     ""},
    {"data_directory setting over DataDir",
     {{"collectd.conf", kRrdtool}},
     {"/set", "", "", ""},
     {"/set/vm.example.org"},
     "/set/vm.example.org",
     "data_directory in {root}/settings.toml"},
    {"host setting alone",
     {{"collectd.conf", "Hostname \"collector-7\"\n" + kRrdtool}},
     {"", "named", "", ""},
     {"/var/lib/collectd/rrd/named", "/var/lib/collectd/rrd/collector-7"},
     "/var/lib/collectd/rrd/named",
     "host in {root}/settings.toml"},
};

TEST(CollectdDataTest, CollectdConfShapesChooseTheDataRootAndHostFolder) {
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    // A new folder for each case, so that no configuration file of one case is seen by the next.
    TempFolder root("collectd-conf");
    for (const auto& [file, content] : shape.files) {
      write_text(root / file, rooted(content, root.path()));
    }
    const CollectdConfig config = read_collectd_config(root / "collectd.conf");
    // Cases without files have no collectd.conf at all, and that too must pass without a warning:
    // a missing main file means defaults, not trouble.
    EXPECT_EQ(config.warnings, std::vector<std::string>{});
    HostDataSettings settings = shape.settings;
    // These two paths are quoted in the origin texts, so they must lie under the same root that
    // `rooted` puts into the expected text.
    settings.settings_path = root / "settings.toml";
    settings.collectd_config = root / "collectd.conf";
    const std::set<std::string> folders(shape.folders.begin(), shape.folders.end());
    // The lookup compares whole strings, so the path must be built exactly as listed. With BaseDir
    // "/base/" and DataDir "rrd", a result of "/base//rrd/vm" would name the same folder on disk
    // but would not be found here.
    const HostData data =
        choose_host_data(settings, config, "vm", pretend_canonical,
                         [&](const std::string& path) { return folders.count(path) > 0; });
    EXPECT_EQ(data.directory, shape.directory);
    // The three fields must agree: the directory is the root and the host joined by one slash, so
    // the root carries no slash at its end.
    EXPECT_EQ(data.directory, data.data_root + "/" + data.host);
    // A case may expect its text in the root's origin or in the host's, so both are searched as
    // one string.
    const std::string origin = data.root_origin + "; " + data.host_origin;
    EXPECT_NE(origin.find(rooted(shape.origin, root.path())), std::string::npos) << origin;
  }
}

// The data root is the DataDir of the plugin that writes collectd's files: the
// rrdtool plugin's only while rrdtool is loaded, else rrdcached's absolute one;
// where it came from names that plugin.
TEST(CollectdDataTest, TheDataRootComesFromAPluginThatIsLoaded) {
  // Unlike kRrdtool, the two blocks leave out LoadPlugin, so each row can combine loading and
  // configuring a plugin independently.
  const std::string rrdtool_block =
      "<Plugin rrdtool>\n  DataDir \"/var/lib/collectd/rrd\"\n</Plugin>\n";
  const std::string rrdcached_block =
      "<Plugin rrdcached>\n  DaemonAddress \"unix:/var/run/rrdcached.sock\"\n"
      "  DataDir \"/var/lib/rrdcached/db/collectd\"\n</Plugin>\n";
  struct Row {
    std::string name;
    std::string config;
    std::string root;    // the data root chosen
    std::string origin;  // part of where it came from
  };
  // A loaded rrdtool decides even when it names no DataDir: the last row falls back to BaseDir and
  // does not take the DataDir of rrdcached, which is loaded too. A relative DataDir is also
  // treated differently by plugin. For rrdtool it is placed under BaseDir, as kShapes shows, but
  // for rrdcached "db" is passed over and the root is "/base" itself, not "/base/db".
  const std::vector<Row> rows = {
      {"rrdtool loaded", "LoadPlugin rrdtool\n" + rrdtool_block, "/var/lib/collectd/rrd",
       "collectd's rrdtool DataDir in {root}/collectd.conf (the rrdtool plugin is loaded)"},
      {"rrdtool loaded in a block",
       "<LoadPlugin rrdtool>\n  Interval 10\n</LoadPlugin>\n" + rrdtool_block,
       "/var/lib/collectd/rrd", "(the rrdtool plugin is loaded)"},
      {"rrdtool configured but not loaded",
       "BaseDir \"/base\"\n#LoadPlugin rrdtool\n" + rrdtool_block, "/base",
       "collectd's BaseDir in {root}/collectd.conf (no loaded plugin names a DataDir; the "
       "rrdtool DataDir there is not used: the rrdtool plugin is not loaded)"},
      {"rrdtool configured, nothing loaded, no BaseDir", rrdtool_block, "/var/lib/collectd",
       "the default; no data_directory, and no DataDir of a loaded plugin"},
      {"only rrdcached loaded, Debian's way",
       "#LoadPlugin rrdtool\nLoadPlugin rrdcached\n" + rrdtool_block + rrdcached_block,
       "/var/lib/rrdcached/db/collectd",
       "collectd's rrdcached DataDir in {root}/collectd.conf (the rrdcached plugin is loaded, "
       "the rrdtool plugin is not)"},
      {"only rrdcached loaded, with a relative DataDir",
       "BaseDir \"/base\"\nLoadPlugin rrdcached\n<Plugin rrdcached>\n  DataDir \"db\"\n</Plugin>\n",
       "/base", "rrdcached DataDir there is not used: a relative one"},
      {"both loaded: rrdtool writes the files",
       "LoadPlugin rrdtool\nLoadPlugin rrdcached\n" + rrdtool_block + rrdcached_block,
       "/var/lib/collectd/rrd", "(the rrdtool plugin is loaded)"},
      {"rrdtool loaded without a DataDir: under BaseDir",
       "BaseDir \"/base\"\nLoadPlugin rrdtool\nLoadPlugin rrdcached\n" + rrdcached_block, "/base",
       "collectd's BaseDir in {root}/collectd.conf, as the rrdtool plugin is loaded and names no "
       "DataDir"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("collectd-conf");
    write_text(root / "collectd.conf", row.config);
    const CollectdConfig config = read_collectd_config(root / "collectd.conf");
    EXPECT_EQ(config.warnings, std::vector<std::string>{});
    const HostDataSettings settings{"", "", root / "settings.toml", root / "collectd.conf"};
    // Every folder exists here, so the search for a host folder cannot fail and only the choice of
    // the root is under test.
    const HostData data = choose_host_data(settings, config, "vm", pretend_canonical,
                                           [](const std::string&) { return true; });
    EXPECT_EQ(data.data_root, row.root);
    EXPECT_NE(data.root_origin.find(rooted(row.origin, root.path())), std::string::npos)
        << data.root_origin;
  }
}

// The host folder is this machine's when chosen from collectd's names for it,
// or when the host setting is one of them; any other host setting is another
// host's data, held by this machine.
TEST(CollectdDataTest, TheHostSettingSaysWhoseDataTheFolderHolds) {
  struct Row {
    std::string host;  // the host setting
    DataOwner owner;
  };
  // The last row is a leading part of the canonical name "vm.example.org". It belongs to another
  // host, so names must be compared whole and not by prefix.
  const std::vector<Row> rows = {
      {"", DataOwner::ThisMachine},
      {"collector-7", DataOwner::ThisMachine},     // collectd's Hostname
      {"vm", DataOwner::ThisMachine},              // the host name
      {"vm.example.org", DataOwner::ThisMachine},  // its canonical name
      {"web1", DataOwner::OtherHost},
      {"vm.example", DataOwner::OtherHost},
  };
  CollectdConfig config;
  config.hostname = "collector-7";
  for (const Row& row : rows) {
    SCOPED_TRACE("host = \"" + row.host + "\"");
    const HostDataSettings settings{"/data", row.host, "/k.toml", "/c.conf"};
    const HostData data = choose_host_data(settings, config, "vm", pretend_canonical,
                                           [](const std::string&) { return true; });
    EXPECT_EQ(data.owner, row.owner);
    // The machine stays "vm" in every row, also when the folder holds another host's data: it
    // comes from the host name passed in, not from the folder chosen.
    EXPECT_EQ(data.machine, "vm");
  }
}

// The plugins the run's other steps talk to, in both LoadPlugin forms.
TEST(CollectdDataTest, PluginsAndTheirSocketsAreRead) {
  TempFolder root("collectd-conf");
  // Quoting is mixed on purpose of coverage: rrdcached is quoted in its LoadPlugin line and bare
  // in its block, unixsock the other way round. Both spellings must name the same plugin, or a
  // flag or a value below is lost.
  write_text(root / "collectd.conf",
             "LoadPlugin \"rrdcached\"\n"
             "<LoadPlugin unixsock>\n  Interval 10\n</LoadPlugin>\n"
             "<Plugin rrdcached>\n  DaemonAddress \"unix:/run/rrdcached.sock\"\n"
             "  DataDir \"/var/lib/rrdcached/db/collectd\"\n</Plugin>\n"
             "<Plugin \"unixsock\">\n  SocketFile \"/run/collectd-unixsock\"\n</Plugin>\n");
  const CollectdConfig config = read_collectd_config(root / "collectd.conf");
  EXPECT_EQ(config.warnings, std::vector<std::string>{});
  // Whether a plugin is loaded and what its block says are kept in separate fields. A block can be
  // read for a plugin that is not loaded, so code that uses a block's value has to look at the
  // flag as well.
  EXPECT_FALSE(config.rrdtool_loaded);
  EXPECT_TRUE(config.rrdcached_loaded);
  EXPECT_EQ(config.rrdcached_daemon_address, "unix:/run/rrdcached.sock");
  EXPECT_EQ(config.rrdcached_data_dir, "/var/lib/rrdcached/db/collectd");
  EXPECT_TRUE(config.unixsock_loaded);
  EXPECT_EQ(config.unixsock_socket_file, "/run/collectd-unixsock");
  EXPECT_EQ(config.rrdtool_data_dir, "");
}

// What cannot be read becomes a warning naming the file; the rest is still read.
TEST(CollectdDataTest, UnreadablePartsAreWarningsNamingTheFile) {
  struct Row {
    std::string name, main, other;      // "other" is {root}/other.conf
    std::vector<std::string> warnings;  // parts of each warning, in order
    std::string hostname;               // what was still read
  };
  const std::vector<Row> rows = {
      {"missing main file", "", "", {}, ""},
      {"unclosed block in an included file",
       "Hostname \"h\"\nInclude \"{root}/other.conf\"\n",
       "\n<Plugin rrdtool>\n  DataDir \"/x\"\n",
       {"cannot parse collectd configuration {root}/other.conf line 4: missing </Plugin>"},
       "h"},
      {"unquoted path",
       "Include \"{root}/other.conf\"\nHostname \"h\"\n",
       "BaseDir /srv\n",
       {"{root}/other.conf line 1: unexpected '/': a path must be quoted"},
       "h"},
      {"unterminated string",
       "BaseDir \"/b\"\nHostname \"h",
       "",
       {"{root}/collectd.conf line 2: unterminated quoted string"},
       ""},
      {"a missing included file",
       "Include \"{root}/absent.conf\"\nHostname \"h\"\n",
       "",
       {"cannot read collectd configuration {root}/absent.conf: No such file or directory"},
       "h"},
      {"an include loop",
       "Hostname \"h\"\nInclude \"{root}/other.conf\"\n",
       "Include \"{root}/collectd.conf\"\n",
       {"not including {root}/collectd.conf: read already"},
       "h"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder root("collectd-conf");
    // An empty text means the file is not written at all, which is how the first row gets its
    // missing main file.
    if (!row.main.empty()) write_text(root / "collectd.conf", rooted(row.main, root.path()));
    if (!row.other.empty()) write_text(root / "other.conf", rooted(row.other, root.path()));
    const CollectdConfig config = read_collectd_config(root / "collectd.conf");
    // This has to stop the test when the counts differ, since the loop below indexes the warnings
    // read by the number of warnings expected.
    ASSERT_EQ(config.warnings.size(), row.warnings.size())
        << testing::PrintToString(config.warnings);
    for (size_t i = 0; i < row.warnings.size(); ++i) {
      EXPECT_NE(config.warnings[i].find(rooted(row.warnings[i], root.path())), std::string::npos)
          << config.warnings[i];
    }
    EXPECT_EQ(config.hostname, row.hostname);
  }
}

// Debian's example configuration reads without a warning once its include
// folder exists.
TEST(CollectdDataTest, DebiansExampleConfigurationReads) {
  const std::string example = "/usr/share/doc/collectd-core/examples/collectd.conf";
  // The example comes from an installed package, so a machine without it skips the test and does
  // not fail it.
  if (!fs::exists(example)) GTEST_SKIP() << "collectd-core is not installed";
  TempFolder root("collectd-conf");
  std::string text = testing_support::read_bytes(example);
  const std::string include = "\"/etc/collectd/collectd.conf.d\"";
  // Without this stop, replacing at a position that was not found would throw std::out_of_range
  // and hide the real cause, an example with a different include folder.
  ASSERT_NE(text.find(include), std::string::npos);
  // The slash binds tighter than the plus signs, so the path is joined first and the quotes are
  // then put around it. Pointing the include at an empty folder keeps the configuration installed
  // on this machine out of the result.
  text.replace(text.find(include), include.size(), "\"" + root / "conf.d" + "\"");
  fs::create_directory(root / "conf.d");
  write_text(root / "collectd.conf", text);
  const CollectdConfig config = read_collectd_config(root / "collectd.conf");
  EXPECT_EQ(config.warnings, std::vector<std::string>{});
  EXPECT_EQ(config.rrdtool_data_dir, "/var/lib/collectd/rrd");
  EXPECT_TRUE(config.rrdtool_loaded);
  EXPECT_TRUE(config.fqdn_lookup);
  EXPECT_EQ(config.hostname, "");
}

// Without any host folder the resolver names every folder it tried, in order,
// and the settings that chose them.
TEST(CollectdDataTest, NoHostFolderNamesEveryFolderTried) {
  // FQDNLookup is left at its default, which is on; that is why the canonical name appears among
  // the folders tried.
  CollectdConfig config;
  config.hostname = "collector-7";
  config.rrdtool_loaded = true;
  config.rrdtool_data_dir = "/var/lib/collectd/rrd";
  const HostDataSettings settings{"", "", "/etc/kelmotra/kelmotra.toml",
                                  "/etc/collectd/collectd.conf"};
  // With no folder present every candidate is tried and refused, so the message must list them
  // all.
  auto nothing = [](const std::string&) { return false; };
  try {
    choose_host_data(settings, config, "vm", pretend_canonical, nothing);
    // Reached only when nothing was thrown; without it a choice that wrongly succeeds would let
    // the test pass.
    ADD_FAILURE() << "chose a folder that does not exist";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()),
              "no collectd data for this host: tried /var/lib/collectd/rrd/collector-7 "
              "(collectd's Hostname in /etc/collectd/collectd.conf), "
              "/var/lib/collectd/rrd/vm.example.org (the canonical name of vm, as FQDNLookup is "
              "on in /etc/collectd/collectd.conf), /var/lib/collectd/rrd/vm (the host name); "
              "the data root /var/lib/collectd/rrd is collectd's rrdtool DataDir in "
              "/etc/collectd/collectd.conf (the rrdtool plugin is loaded); set host or "
              "data_directory in "
              "/etc/kelmotra/kelmotra.toml");
  }
  // A host setting leaves a single candidate. The config still holds a Hostname and a DataDir, but
  // neither is tried as a fallback: a wrong setting stops the run and does not lead quietly to
  // another host's data.
  const HostDataSettings named{"/data", "web", "/k.toml", "/c.conf"};
  try {
    choose_host_data(named, config, "vm", pretend_canonical, nothing);
    ADD_FAILURE() << "chose a folder that does not exist";
  } catch (const Failure& e) {
    EXPECT_EQ(std::string(e.what()),
              "no collectd data for this host: tried /data/web (host in /k.toml); the data root "
              "/data is data_directory in /k.toml; set host or data_directory in /k.toml");
  }
}

// A host folder name from collectd or the system that is not one folder's name
// would lead out of the data root; it is refused as the host setting is, even
// where the folder it names exists.
TEST(CollectdDataTest, HostNamesLeavingTheDataRootAreRefused) {
  struct Row {
    std::string name;
    std::string hostname;   // collectd's Hostname
    std::string host_name;  // the system's host name; its canonical name is "vm.example.org"
    std::string message;
  };
  const std::string no_folder =
      "must be a folder name: not empty, no \"/\", not \".\" or \"..\"; set host in /k.toml";
  // The name is refused with its origin, so the reader knows which setting to correct. The row
  // with an escape also checks the message itself: the control byte is printed as the four
  // characters \x1b, so it cannot act on the terminal that shows the error.
  const std::vector<Row> rows = {
      {"Hostname leading out", "../outside/host", "vm",
       "cannot use the host folder \"../outside/host\" (collectd's Hostname in /c.conf): " +
           no_folder},
      {"Hostname ..", "..", "vm",
       "cannot use the host folder \"..\" (collectd's Hostname in /c.conf): " + no_folder},
      {"Hostname with an escape", "web\x1b[2J", "vm",
       "cannot use the host folder \"web\\x1b[2J\" (collectd's Hostname in /c.conf): holds a "
       "control character; set host in /k.toml"},
      {"host name with a slash", "", "a/b",
       "cannot use the host folder \"a/b\" (the host name): " + no_folder},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    CollectdConfig config;
    config.hostname = row.hostname;
    // With FQDNLookup off only Hostname and the plain host name are candidates, so each row's
    // message can come from just the name under test.
    config.fqdn_lookup = false;
    const HostDataSettings settings{"/data", "", "/k.toml", "/c.conf"};
    try {
      // The callback says yes to every path, so a refusal can only come from the check of the
      // name, not from a folder that was not found.
      const HostData data = choose_host_data(settings, config, row.host_name, pretend_canonical,
                                             [](const std::string&) { return true; });
      ADD_FAILURE() << "chose " << data.directory;
    } catch (const Failure& e) {
      EXPECT_EQ(std::string(e.what()), row.message);
    }
  }
}

// The program stops before it creates anything, with one line naming the
// folders; with the folder there it says which one it uses and why.
TEST(CollectdDataTest, ProgramStopsEarlyWithoutHostDataAndNamesTheFolderItUses) {
  TempFolder root("collectd-run");
  testing_support::write_settings(root / "settings.toml",
                                  testing_support::valid_settings(root.path()));
  // FQDNLookup is off because the program asks the real resolver, whose answer differs between
  // machines; the expected message can then be built from gethostname alone.
  write_text(root / "collectd.conf", "Hostname \"collector-7\"\nFQDNLookup false\n");
  auto result = testing_support::run_kelmotra({"1h"}, {{"KELMOTRA_CONFIG", root / "settings.toml"}},
                                              root.path());
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.out, "");
  // A host name too long for the buffer may be cut without a closing zero. The array starts zeroed
  // and the call is given one byte less, so the text always ends.
  char host[256] = {};
  ::gethostname(host, sizeof host - 1);
  EXPECT_EQ(result.err,
            "kelmotra_run: no collectd data for this host: tried " +
                root / "data/collector-7 (collectd's Hostname in " + root / "collectd.conf), " +
                root / "data/" + host + " (the host name); the data root " +
                root / "data is data_directory in " +
                root / "settings.toml; set host or data_directory in " + root / "settings.toml\n");
  // The missing work folder shows that the host folder is chosen before anything is created.
  EXPECT_FALSE(fs::exists(root / "work"));

  // The work folder cannot be made, so the run stops right after choosing.
  fs::create_directories(root / "data/collector-7");
  // A plain file stands where a parent folder is needed, so creating file/work fails for every
  // user. Taking away write permission would not stop a run as root.
  write_text(root / "file", "x");
  std::string settings = testing_support::valid_settings(root.path());
  // The work path is swapped inside the settings text, which must therefore contain it exactly as
  // `root / "work"` spells it.
  settings.replace(settings.find(root / "work"), (root / "work").size(), root / "file/work");
  testing_support::write_settings(root / "settings.toml", settings);
  result = testing_support::run_kelmotra({"1h"}, {{"KELMOTRA_CONFIG", root / "settings.toml"}},
                                         root.path());
  EXPECT_EQ(result.status, 1);
  // The exit status is 1 in both runs, so this line is what shows that the second one got past the
  // choice of folder. It is searched for within the output, since the log line has text before the
  // part checked and the error about the work folder comes as well.
  EXPECT_NE(result.err.find(" - kelmotra_run.collectd_data - INFO - host data directory " +
                            root / "data/collector-7 (data root: data_directory in " +
                            root / "settings.toml; host folder: collectd's Hostname in " +
                            root / "collectd.conf)\n"),
            std::string::npos)
      << result.err;
}

}  // namespace
}  // namespace kelmotra
