/*
 * Runs the whole program against prepared work folders and checks which ones it refuses, which it
 * accepts, and what it leaves on disk and packs into the archive. A test starts from a scratch
 * root, lays out folders, links and modes below it, points the settings at the result and then
 * starts the program, so the layout must be complete before the run. Exit status, error text, file
 * modes, folder listings and archive members are then compared with what is expected. Where
 * something must stay untouched, a snapshot or the file's bytes from before the run are compared
 * with those after it.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "work_folder_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::kNobody;
using testing_support::kWorkPassword;
using testing_support::mode_of;
using testing_support::read_bytes;
using testing_support::snapshot;
using testing_support::tree;
using testing_support::WorkFolderRun;
using testing_support::write_bytes;
using testing_support::write_text;
using testing_support::zip_names;

// Each row sets up a folder the run must refuse, untouched, with one line.
TEST(WorkFolderTest, RefusesAFolderItDoesNotControl) {
  struct Row {
    std::string name;
    bool needs_root;  // gives a folder away to another user
    // Prepares the case below `root` and returns the configured work_path.
    std::function<std::string(const std::string& root)> make;
    // Text that must occur somewhere in the error output. ROOT stands for the folder the row was
    // built in, whose path is known only at run time.
    std::string reason;
  };
  // With the marker and an image folder in place, a row has one defect left, its owner, mode or
  // link, so the refusal cannot come from a missing marker.
  auto marked = [](const std::string& folder) {
    fs::create_directories(folder + "/images");
    write_bytes(folder + "/.kelmotra-work-folder", "");
  };
  const std::vector<Row> rows = {
      {"work folder writable by everyone", false,
       [&](const std::string& root) {
         marked(root + "/work");
         // Sets the mode after creation because the umask would otherwise take bits away: under
         // 022 a new folder gets at most 0755, not the 0777 the reason quotes.
         fs::permissions(root + "/work", fs::perms::all);
         return root + "/work";
       },
       "writable by group or others (mode 0777)"},
      {"work folder writable by its group", false,
       [&](const std::string& root) {
         marked(root + "/work");
         ::chmod((root + "/work").c_str(), 0770);
         return root + "/work";
       },
       "writable by group or others (mode 0770)"},
      {"work folder of another user", true,
       [&](const std::string& root) {
         marked(root + "/work");
         EXPECT_EQ(::chown((root + "/work").c_str(), kNobody, kNobody), 0);
         return root + "/work";
       },
       "owned by user 65534, not by the running user"},
      {"image folder writable by everyone", false,
       [&](const std::string& root) {
         marked(root + "/work");
         fs::permissions(root + "/work/images", fs::perms::all);
         return root + "/work";
       },
       "its image folder ROOT/work/images is writable by group or others"},
      {"image folder of another user", true,
       [&](const std::string& root) {
         marked(root + "/work");
         EXPECT_EQ(::chown((root + "/work/images").c_str(), kNobody, kNobody), 0);
         return root + "/work";
       },
       "its image folder ROOT/work/images is owned by user 65534"},
      {"image folder a link", false,
       [&](const std::string& root) {
         marked(root + "/work");
         // The name must be free before the link can take it; remove succeeds here because the
         // image folder is still empty.
         fs::remove(root + "/work/images");
         fs::create_directories(root + "/elsewhere");
         fs::create_directory_symlink(root + "/elsewhere", root + "/work/images");
         return root + "/work";
       },
       "its image folder ROOT/work/images is not a real folder"},
      {"parent folder writable by everyone", false,
       [&](const std::string& root) {
         // The work folder itself is in order; the fault is one level up, where anybody could
         // rename it and put another in its place.
         marked(root + "/shared/work");
         fs::permissions(root + "/shared", fs::perms::all);
         return root + "/shared/work";
       },
       "its parent folder ROOT/shared is writable by group or others (mode 0777)"},
      {"parent folder of another user", true,
       [&](const std::string& root) {
         marked(root + "/theirs/work");
         EXPECT_EQ(::chown((root + "/theirs").c_str(), kNobody, kNobody), 0);
         return root + "/theirs/work";
       },
       "its parent folder ROOT/theirs is owned by user 65534"},
      {"a link along the path in a folder writable by everyone", false,
       [&](const std::string& root) {
         marked(root + "/real/work");
         fs::create_directories(root + "/open");
         fs::permissions(root + "/open", fs::perms::all);
         // The link's target is a proper marked folder. What must be refused is the open folder
         // holding the link, since others could exchange the link there, so checking just the
         // resolved path would miss this row.
         fs::create_directory_symlink(root + "/real", root + "/open/real");
         return root + "/open/real/work";
       },
       "its parent folder ROOT/open is writable by group or others (mode 0777)"},
      {"a link along the path owned by another user", true,
       [&](const std::string& root) {
         marked(root + "/real/work");
         fs::create_directory_symlink(root + "/real", root + "/theirs");
         // lchown changes the link itself; chown would follow it and give away the real folder,
         // which is a different case.
         EXPECT_EQ(::lchown((root + "/theirs").c_str(), kNobody, kNobody), 0);
         return root + "/theirs/work";
       },
       "the link ROOT/theirs is owned by user 65534, not by root or the running user"},
      {"missing work folder below a parent writable by everyone", false,
       [&](const std::string& root) {
         // Neither "new" nor "work" exists, so the nearest existing parent has to be judged. The
         // snapshot comparison also shows that no folder was created before the refusal.
         fs::create_directories(root + "/shared");
         fs::permissions(root + "/shared", fs::perms::all);
         return root + "/shared/new/work";
       },
       "its parent folder ROOT/shared is writable by group or others"},
      {"a mistaken work_path over collectd's data", false,
       [&](const std::string& root) {
         write_text(root + "/collectd/host/cpu-0/cpu-idle.rrd", "rrd data");
         write_text(root + "/collectd/collectd.db", "database");
         // The folder holds two entries, host and collectd.db, and the expected text stops before
         // the name, so the row does not depend on which of them is reported.
         return root + "/collectd";
       },
       "it holds "},
      {"an unmarked folder holding a report", false,
       [&](const std::string& root) {
         fs::create_directories(root + "/work/images");
         write_text(root + "/work/REPORT.md", "# report\n");
         return root + "/work";
       },
       "it holds REPORT.md but no .kelmotra-work-folder"},
      {"an unmarked folder whose image folder holds images", false,
       [&](const std::string& root) {
         // The archive and an empty image folder are accepted without a marker in the next test,
         // so here the image inside the folder makes the difference.
         write_text(root + "/work/images/cpu.png", "png");
         write_text(root + "/work/kelmotra.zip", "an archive");
         return root + "/work";
       },
       "it holds images but no .kelmotra-work-folder"},
  };
  // Collected instead of skipping at once, so that the remaining rows still run and the final
  // message names what was left out.
  std::string not_run;  // rows that give files away, which only the superuser can
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needs_root && ::geteuid() != 0) {
      not_run += (not_run.empty() ? "" : ", ") + row.name;
      continue;
    }
    WorkFolderRun run;
    // The case gets its own subfolder because the scratch root also holds the settings and
    // collectd data; the snapshots then cover just what the row prepared.
    const std::string area = run.root() + "/area";
    fs::create_directories(area);
    const std::string work_path = row.make(area);
    run.set_work_path(work_path);
    const std::vector<std::string> before = snapshot(area);

    const testing_support::ProgramOutput result = run.run();
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(testing_support::fatal_lines(result.err), 1) << result.err;
    std::string reason = row.reason;
    // Replaces the four letters of ROOT with the real path: "ROOT/shared is writable" becomes the
    // area's path followed by "/shared is writable". Reasons without ROOT stay as they are.
    if (size_t at = reason.find("ROOT"); at != std::string::npos) reason.replace(at, 4, area);
    EXPECT_NE(result.err.find("kelmotra_run: refusing work folder "), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    // The snapshots include change times, so even a mode that was changed and then set back would
    // show up as a difference.
    EXPECT_EQ(snapshot(area), before) << "the refused folder was touched";
  }
  if (!not_run.empty()) {
    GTEST_SKIP() << "rows not run without the superuser's rights: " << not_run;
  }
}

TEST(WorkFolderTest, UsesWhatEarlierRunsLeaveAndMarksIt) {
  struct Row {
    std::string name;
    std::function<std::string(const std::string& root)> make;  // returns work_path
    // Where the files must end up once links are resolved; the archive's member names are checked
    // against this path, not against the configured one.
    std::string real_work;                                     // relative to root
  };
  const std::vector<Row> rows = {
      {"missing folders are created",
       [](const std::string& root) { return root + "/opt/Corvanel/kelmotra"; },
       "opt/Corvanel/kelmotra"},
      {"a folder of an earlier version: the archive and an empty image folder",
       [](const std::string& root) {
         fs::create_directories(root + "/work/images");
         write_text(root + "/work/kelmotra.zip", "an earlier archive");
         // A leftover with this name must not make the folder count as foreign, and the listing
         // below shows that the run also removes it.
         write_text(root + "/work/.kelmotra.zip.Ab12Cd", "a killed run's temporary archive");
         return root + "/work";
       },
       "work"},
      {"a work_path through a link is resolved once",
       [](const std::string& root) {
         fs::create_directories(root + "/data-disk/work");
         fs::create_directory_symlink(root + "/data-disk", root + "/opt");
         return root + "/opt/work";
       },
       "data-disk/work"},
      {"a link of the running user in a shared sticky folder is followed",
       [](const std::string& root) {
         fs::create_directories(root + "/data-disk/work");
         // The sticky bit set below separates this from the refused open folder with mode 0777: in
         // a sticky folder other users cannot rename or remove this user's link.
         fs::create_directories(root + "/shared");
         ::chmod((root + "/shared").c_str(), 01777);
         fs::create_directory_symlink(root + "/data-disk/work", root + "/shared/work");
         return root + "/shared/work";
       },
       "data-disk/work"},
      {"a relative link with .. is walked name by name",
       [](const std::string& root) {
         fs::create_directories(root + "/data-disk/work");
         fs::create_directories(root + "/opt");
         // The target is relative to the folder holding the link: from opt, ".." leads to the
         // root, then come data-disk, "." and work. The trailing slash returned below must not
         // matter either.
         fs::create_directory_symlink("../data-disk/./work", root + "/opt/current");
         return root + "/opt/current/";
       },
       "data-disk/work"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    WorkFolderRun run;
    run.set_work_path(row.make(run.root()));
    const testing_support::ProgramOutput result = run.run();
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string work = run.root() + "/" + row.real_work;
    // An exact listing: after a successful run the loose report files are gone, and a leftover
    // temporary archive would fail here too.
    EXPECT_EQ(tree(work),
              (std::vector<std::string>{".kelmotra-work-folder", "images/", "kelmotra.zip"}));
    const std::vector<std::string> names = zip_names(work + "/kelmotra.zip");
    ASSERT_FALSE(names.empty());
    // Member names have no leading slash, so "/tmp/x/work" is expected as "tmp/x/work/". The
    // folder's own entry comes first.
    EXPECT_EQ(names.front(), work.substr(1) + "/") << "members are named after the real folder";
    for (const std::string& name : names) {
      // This one pattern matches both the marker and the temporary archives, as both names begin
      // with ".kelmotra".
      EXPECT_EQ(name.find(".kelmotra"), std::string::npos) << name;
    }
  }
  // Folders the run creates: the work folder private, the parents above it open.
  WorkFolderRun run;
  run.set_work_path(run.root() + "/opt/Corvanel/kelmotra");
  // None of these folders exists beforehand, so the modes below are the ones the run chose.
  ASSERT_EQ(run.run().status, 0);
  EXPECT_EQ(mode_of(run.root() + "/opt"), 0755u);
  EXPECT_EQ(mode_of(run.root() + "/opt/Corvanel"), 0755u);
  EXPECT_EQ(mode_of(run.root() + "/opt/Corvanel/kelmotra"), 0700u);
}

// The permission column of zipinfo's line for `member` and its compression method.
std::pair<std::string, std::string> zipinfo_line(const std::string& zip,
                                                 const std::string& member) {
  ChildOptions options;
  options.capture_stdout = true;
  std::istringstream lines(run_child({"zipinfo", zip}, options).out);
  for (std::string line; std::getline(lines, line);) {
    // The name ends the line, so comparing the ending finds the member: "images/" matches the
    // folder's line but not that of "images/old.png". The length is tested first because the
    // subtraction would wrap around on a shorter line.
    if (line.size() < member.size() || line.substr(line.size() - member.size()) != member) continue;
    std::istringstream fields(line);
    std::string mode, version, system, size, kind, method;
    fields >> mode >> version >> system >> size >> kind >> method;
    return {mode, method};
  }
  // No real permission column reads "missing", so an absent member fails the caller's comparison
  // and shows why.
  return {"missing", ""};
}

TEST(WorkFolderTest, EverythingIsPrivateWhateverTheUmask) {
  // With 000 the umask removes nothing, so private modes must come from the program itself; with
  // 022 a file created as 0666 would still be 0644. The trace prints the mask in decimal, 18 for
  // 022.
  for (mode_t mask : {mode_t{000}, mode_t{022}}) {
    SCOPED_TRACE("umask " + std::to_string(mask));
    // Child processes inherit the umask, so setting it here reaches the program under test. It
    // applies to the whole process and is put back at the end of the pass.
    const mode_t saved = ::umask(mask);
    WorkFolderRun run;
    const std::string work = run.work();

    // A failed run (the PDF converter fails) leaves its loose files private.
    run.set_work_path(work, "pdf_converter = \"wkhtmltopdf\"\n");
    const std::string bin = run.root() + "/bin";
    write_text(bin + "/wkhtmltopdf", "#!/bin/sh\nexit 3\n");
    ::chmod((bin + "/wkhtmltopdf").c_str(), 0755);
    const char* inherited = std::getenv("PATH");
    const std::string path = bin + ":" + (inherited != nullptr ? inherited : "/usr/bin:/bin");
    testing_support::ProgramOutput failed = run.run({{"PATH", path}});
    EXPECT_EQ(failed.status, 1) << failed.err;
    EXPECT_EQ(mode_of(work), 0700u);
    EXPECT_EQ(mode_of(work + "/images"), 0700u);
    for (const char* file : {".kelmotra-work-folder", "REPORT.md", "REPORT.html", "usercount.txt",
                             "usercmd.csv", "useCmdSummary.txt"}) {
      EXPECT_EQ(mode_of(work + "/" + file), 0600u) << file;
    }

    // A whole run: the archive is private, its members carry the files' own modes.
    run.set_work_path(work);
    // The failed run has marked the folder, so an image in it is no reason for refusal now. Its
    // mode 0640 differs from the program's own 0600, which shows that the member carries the
    // file's mode.
    write_text(work + "/images/old.png", "png bytes png bytes png bytes png bytes");
    ::chmod((work + "/images/old.png").c_str(), 0640);
    // The old archive gets mode 0666 below; writing into it in place would keep that mode, so 0600
    // afterwards shows that it does not carry over.
    write_text(work + "/kelmotra.zip", "an earlier archive");
    ::chmod((work + "/kelmotra.zip").c_str(), 0666);
    testing_support::ProgramOutput result = run.run();
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(mode_of(work + "/kelmotra.zip"), 0600u);
    EXPECT_EQ(mode_of(work + "/.kelmotra-work-folder"), 0600u);
    const std::string zip = work + "/kelmotra.zip";
    const std::string prefix = work.substr(1) + "/";
    // An empty name stands for the work folder itself, and method is just the start of zipinfo's
    // column. The PDF and PNG are expected stored, the text files deflated.
    struct Member {
      std::string name, mode, method;
    };
    for (const Member& m :
         {Member{"", "drwx------", "stor"}, Member{"images/", "drwx------", "stor"},
          Member{"REPORT.md", "-rw-------", "def"}, Member{"REPORT.html", "-rw-------", "def"},
          Member{"usercount.txt", "-rw-------", "def"},
          Member{"REPORT.md.pdf", "-rw-------", "stor"},
          Member{"images/old.png", "-rw-r-----", "stor"}}) {
      const auto [mode, method] = zipinfo_line(zip, prefix + m.name);
      EXPECT_EQ(mode, m.mode) << m.name;
      EXPECT_EQ(method.substr(0, m.method.size()), m.method) << m.name;  // defN, defX: deflated
    }
    ::umask(saved);
  }
}

// Links planted in the places of the files a run writes are replaced, never
// followed; a killed run's temporary archive is removed, never packed.
TEST(WorkFolderTest, PlantedLinksAreReplacedNotFollowed) {
  WorkFolderRun run;
  const std::string work = run.work();
  const std::string outside = run.root() + "/outside";
  // The marker is needed because the planted names, such as REPORT.md, would get an unmarked
  // folder refused before anything is written.
  run.make_marked(work);
  const std::vector<std::string> written = {"REPORT.md",     "REPORT.html", "REPORT.md.pdf",
                                            "usercount.txt", "usercmd.csv", "useCmdSummary.txt",
                                            "kelmotra.zip"};
  for (const std::string& name : written) {
    write_text(outside + "/" + name, "victim " + name);
    fs::create_symlink(outside + "/" + name, work + "/" + name);
  }
  write_text(outside + "/hard-victim", "hard victim");
  // Frees the name by removing the planted symbolic link, not its target. The hard link that
  // follows is a case that refusing to follow links would not catch: opening the file for writing
  // would change hard-victim directly.
  fs::remove(work + "/REPORT.html");
  fs::create_hard_link(outside + "/hard-victim", work + "/REPORT.html");
  write_text(work + "/.kelmotra.zip.Xy12Zq", "a killed run's temporary archive");
  // Change times are left out because replacing the hard link lowers the link count of
  // hard-victim, which alters its change time though its bytes stay the same.
  const std::vector<std::string> before = snapshot(outside, false);

  testing_support::ProgramOutput result = run.run();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(snapshot(outside, false), before) << "a file outside the work folder changed";
  EXPECT_EQ(tree(work),
            (std::vector<std::string>{".kelmotra-work-folder", "images/", "kelmotra.zip"}));
  const std::vector<std::string> names = zip_names(work + "/kelmotra.zip");
  const std::string prefix = work.substr(1) + "/";
  for (const std::string name : {"REPORT.md", "REPORT.html", "REPORT.md.pdf", "usercmd.csv"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), prefix + name), names.end()) << name;
  }
  for (const std::string& name : names) {
    EXPECT_EQ(name.find(".kelmotra"), std::string::npos) << name;
  }
  const std::string extracted = run.root() + "/extracted";
  ASSERT_EQ(testing_support::unzip_all(work + "/kelmotra.zip", kWorkPassword, extracted), 0);
  // The work path begins with a slash, so appending it gives the place where the full member name
  // unpacks. Finding the report's heading shows that the new report was packed, not the text
  // "victim REPORT.md".
  EXPECT_NE(read_bytes(extracted + work + "/REPORT.md").find("# 系统信息报告"), std::string::npos);
}

// Another name of the previous archive is neither packed nor removed.
TEST(WorkFolderTest, AnotherLinkToTheArchiveStays) {
  WorkFolderRun run;
  const std::string work = run.work();
  ASSERT_EQ(run.run().status, 0);
  // Both names now share one file, so a second run that wrote into the archive in place would
  // change copy.zip as well.
  fs::create_hard_link(work + "/kelmotra.zip", work + "/images/copy.zip");
  const std::string earlier = read_bytes(work + "/kelmotra.zip");
  testing_support::ProgramOutput result = run.run();
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(read_bytes(work + "/images/copy.zip"), earlier);
  // Shows that the second run did produce a new archive; without this, the unchanged copy would
  // prove nothing.
  EXPECT_NE(read_bytes(work + "/kelmotra.zip"), earlier);
  const std::vector<std::string> names = zip_names(work + "/kelmotra.zip");
  // Other files in the image folder are packed, as old.png is above, so this one has to be left
  // out for being the previous archive under another name.
  EXPECT_EQ(std::find(names.begin(), names.end(), work.substr(1) + "/images/copy.zip"),
            names.end());
}

}  // namespace
}  // namespace kelmotra
