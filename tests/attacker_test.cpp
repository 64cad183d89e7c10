#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "daemon_process.h"
#include "unprivileged.h"
#include "work_folder_fixture.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::files_containing;
using testing_support::kWorkPassword;
using testing_support::read_bytes;
using testing_support::snapshot;
using testing_support::start_as_nobody;
using testing_support::tree;
using testing_support::wait_for;
using testing_support::wait_until;
using testing_support::WorkFolderRun;
using testing_support::write_text;

// A local user who can write the shared folder holding the work folder (a sticky
// folder like /tmp) plants links and tries to swap folders before and while a root
// run works; nothing outside the work folder changes and nothing of it is packed.
TEST(AttackerTest, ALocalUserCannotTurnTheRunAgainstTheHost) {
  if (::geteuid() != 0) GTEST_SKIP() << "plays root against another user";
  WorkFolderRun run;
  const std::string root = run.root();
  ::chmod(root.c_str(), 0755);
  const std::string shared = root + "/shared";
  const std::string victim = root + "/victim";
  fs::create_directories(shared);
  ::chmod(shared.c_str(), 01777);
  write_text(victim + "/secret.txt", "root only secret\n");
  ::chmod((victim + "/secret.txt").c_str(), 0600);
  write_text(victim + "/collectd.db", "collectd's database\n");
  const std::string work = shared + "/work";
  run.set_work_path(work);
  const std::vector<std::string> victim_before = snapshot(victim);

  // An empty folder of root's, which a run would take for a fresh work folder.
  const std::string empty = root + "/empty";
  fs::create_directories(empty);
  ::chmod(empty.c_str(), 0700);

  // Before any run the user puts something of theirs where the work folder goes.
  struct Plant {
    std::string name;
    std::string script;
    std::string reason;
  };
  const std::string their_link = "the link " + work +
                                 " is owned by user 65534, not by root or "
                                 "the running user";
  for (const Plant& plant : {
           Plant{"a link to a folder of root's data", "ln -s " + victim + " " + work, their_link},
           Plant{"a link to an empty folder of root's", "ln -s " + empty + " " + work, their_link},
           Plant{"a folder of their own with links in it",
                 "mkdir " + work + " && ln -s " + victim + "/secret.txt " + work + "/REPORT.md",
                 "owned by user 65534"},
       }) {
    SCOPED_TRACE(plant.name);
    ASSERT_EQ(wait_for(start_as_nobody(plant.script)), 0);
    testing_support::ProgramOutput refused = run.run();
    EXPECT_EQ(refused.status, 1) << refused.err;
    EXPECT_EQ(testing_support::fatal_lines(refused.err), 1) << refused.err;
    EXPECT_NE(refused.err.find(plant.reason), std::string::npos) << refused.err;
    EXPECT_EQ(snapshot(victim), victim_before);
    EXPECT_TRUE(fs::is_empty(empty)) << "the run wrote through the link";
    fs::remove_all(work);
  }

  // The same link of root's own is followed: the run works in the folder it names.
  fs::create_directory_symlink(empty, work);
  testing_support::ProgramOutput followed = run.run();
  ASSERT_EQ(followed.status, 0) << followed.err;
  EXPECT_EQ(tree(empty),
            (std::vector<std::string>{".kelmotra-work-folder", "images/", "kelmotra.zip"}));
  fs::remove(work);

  // While a run works, the user keeps trying to get links and other folders in.
  const std::string stop = root + "/stop";
  const std::string tries = shared + "/tries";
  const std::string loop = "while [ ! -e " + stop +
                           " ]; do "
                           "ln -sf " +
                           victim + "/secret.txt " + work +
                           "/REPORT.md; "
                           "ln -sf " +
                           victim + "/secret.txt " + work +
                           "/images/cpu.png; "
                           "ln -sf " +
                           victim + "/collectd.db " + work +
                           "/usercount.txt; "
                           "ln " +
                           victim + "/collectd.db " + work +
                           "/hard.db; "
                           "mv " +
                           work + " " + shared +
                           "/moved; "
                           "mv " +
                           work + "/images " + shared +
                           "/images; "
                           "ln -sfn " +
                           victim + " " + shared +
                           "/work-next; "
                           "echo . >> " +
                           tries +
                           "; "
                           "done 2>/dev/null; exit 0";
  pid_t attacker = start_as_nobody(loop);
  ASSERT_GT(attacker, 0);
  // The run starts once the user is at work, however long a busy machine takes
  // to get them going, so that their attempts overlap it.
  const bool trying = wait_until(120, [&] { return !read_bytes(tries).empty(); });
  const size_t tries_before = read_bytes(tries).size();
  testing_support::ProgramOutput result = run.run();
  const size_t tries_after = read_bytes(tries).size();
  write_text(stop, "");
  EXPECT_EQ(wait_for(attacker), 0);
  ASSERT_TRUE(trying) << "the user's loop never got going";

  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_GT(tries_after, tries_before) << "the user's attempts did not overlap the run";
  EXPECT_EQ(snapshot(victim), victim_before) << "a file outside the work folder changed";
  EXPECT_EQ(tree(work),
            (std::vector<std::string>{".kelmotra-work-folder", "images/", "kelmotra.zip"}));
  const std::string extracted = root + "/extracted";
  ASSERT_EQ(testing_support::unzip_all(work + "/kelmotra.zip", kWorkPassword, extracted), 0);
  EXPECT_EQ(files_containing(extracted, "root only secret"), std::vector<std::string>{});
  EXPECT_EQ(files_containing(extracted, "collectd's database"), std::vector<std::string>{});
}

}  // namespace
}  // namespace kelmotra
