/*
 * Tests the packing of a work folder into an encrypted ZIP archive, its check and the clean-up
 * after it, on real files in scratch folders. write_folder_archive leaves the loose files in
 * place, remove_packed_files deletes those its listing names, and create_password_protected_zip
 * does the whole stage. Some tests call the listing, writing and checking steps directly to change
 * files or arguments between them; others do so through the after_listing and before_check hooks.
 * Results are read back with Info-ZIP, Python or libzip, and failures must leave the loose files
 * and an earlier archive as they were.
 */
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <random>

#include "archive/create_password_protected_zip.h"
#include "archive/work_folder_cleanup.h"
#include "archive/zip_archive.h"
#include "archive/zip_check.h"
#include "archive/zip_members.h"
#include "archive_helpers.h"
#include "base/child_process.h"
#include "base/failure.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::files_containing;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::tree;
using testing_support::unzip_all;
using testing_support::write_text;
using testing_support::zip_names;

// The wrong password in these tests, 58203717, differs from this one in its last digit alone, so a
// near miss must be refused too.
constexpr char kPassword[] = "58203716";
constexpr int kCheckThreads = 4;  // the archive is read back by several threads
// A name outside ASCII, so that a member name stored or listed in another encoding than the file
// system's UTF-8 shows up as a mismatch.
const std::string kChineseName = "系统报告-中文.txt";

// The seed is fixed, so equal sizes give equal bytes and a shorter result is the beginning of a
// longer one. Such noise hardly compresses, which keeps a member about as large in the archive as
// on the disk.
std::string random_bytes(size_t size) {
  std::mt19937 generator(7);
  std::string out(size, '\0');
  for (char& c : out) c = static_cast<char>(generator() & 0xff);
  return out;
}

// A work folder under a scratch folder, its archive named kelmotra.zip inside it.
class ArchiveTest : public ::testing::Test {
 protected:
  // Creates images/ along with the work folder, which is why the expected member lists and trees
  // hold "images/" even in tests that put no image there.
  void SetUp() override {
    work_ = scratch_.path() + "/work";
    zip_ = work_ + "/kelmotra.zip";
    fs::create_directories(work_ + "/images");
  }

  // A report-like tree: nested folders, an image, a Chinese file name, an empty folder.
  void fill_report_tree() {
    write_text(work_ + "/REPORT.md", "# 系统信息报告\n");
    write_text(work_ + "/images/cpu-0.png", random_bytes(3000));
    write_text(work_ + "/images/nested/deep.txt", "deep\n");
    write_text(work_ + "/" + kChineseName, "中文内容\n");
    // With no file inside it, this folder reaches the archive only if folders get members of their
    // own.
    fs::create_directories(work_ + "/empty");
  }

  std::vector<std::string> member_names() { return zip_names(zip_); }

  // The parent of the work folder: reference archives, extraction targets and link targets go
  // here, beside the packed tree and not in it.
  TempFolder scratch_{"archive"};
  std::string work_;
  std::string zip_;
};

// Compares names and order with what the zip tool makes of the same folder. The tool runs first,
// while the work folder holds no kelmotra.zip yet; run later, it would list that archive as one
// more member.
TEST_F(ArchiveTest, MemberNamesAndOrderMatchTheZipTool) {
  fill_report_tree();
  const std::string reference = scratch_.path() + "/reference.zip";
  ChildOptions quiet;
  quiet.discard_stdout = true;
  ASSERT_EQ(run_child({"zip", "-r", "-q", reference, work_}, quiet).exit_status, 0);
  const std::vector<std::string> expected = zip_names(reference);
  write_folder_archive(work_, zip_, kPassword, ZipEncryption::TraditionalPkware, kCheckThreads);
  // Two empty lists would compare equal, so a reference that could not be listed has to stop the
  // test here.
  ASSERT_FALSE(expected.empty());
  EXPECT_EQ(member_names(), expected);

  // Member names are the absolute path without its leading "/": a work folder /tmp/a/work gives
  // the prefix "tmp/a/work/", which is itself the first member.
  const std::string prefix = work_.substr(1) + "/";
  EXPECT_EQ(member_names().front(), prefix);
  const std::vector<std::string> names = member_names();
  EXPECT_NE(std::find(names.begin(), names.end(), prefix + kChineseName), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), prefix + "images/nested/"), names.end());
  EXPECT_NE(std::find(names.begin(), names.end(), prefix + "empty/"), names.end());
}

TEST_F(ArchiveTest, ExtractsOnlyWithThePassword) {
  fill_report_tree();
  write_folder_archive(work_, zip_, kPassword, ZipEncryption::TraditionalPkware, kCheckThreads);

  const std::string out = scratch_.path() + "/out";
  ASSERT_EQ(unzip_all(zip_, kPassword, out), 0);
  // Members carry the whole path, so unzip rebuilds it below the target: /tmp/a/out and
  // /tmp/a/work give /tmp/a/out/tmp/a/work.
  const std::string extracted = out + work_;
  for (const char* rel : {"REPORT.md", "images/cpu-0.png", "images/nested/deep.txt"}) {
    // The loose files are still there to compare with, because write_folder_archive packs without
    // cleaning up.
    EXPECT_EQ(read_bytes(extracted + "/" + rel), read_bytes(work_ + "/" + rel)) << rel;
  }
  EXPECT_EQ(read_bytes(extracted + "/" + kChineseName), "中文内容\n");
  EXPECT_TRUE(fs::is_directory(extracted + "/empty"));

  const std::string wrong = scratch_.path() + "/wrong";
  // Extracts into a folder of its own, so that the files of the successful extraction above cannot
  // be taken for output of this one.
  EXPECT_NE(unzip_all(zip_, "58203717", wrong), 0);
  EXPECT_FALSE(fs::exists(wrong + work_ + "/REPORT.md"));
}

// A second, independent reader of the traditional encryption. Python's zipfile does not decrypt
// AES members, so that method is tested through libzip instead.
TEST_F(ArchiveTest, PythonZipfileReadsTheTraditionalEncryption) {
  if (std::system("python3 -c 'import zipfile' >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "python3 with zipfile is not available";
  }
  fill_report_tree();
  write_folder_archive(work_, zip_, kPassword, ZipEncryption::TraditionalPkware, kCheckThreads);
  // z.read decrypts a member and compares its CRC; a bad one raises, which ends the script with a
  // nonzero status before the name is printed. A printed name therefore stands for a member that
  // was read in full.
  const std::string script =
      "import os, sys, zipfile\n"
      "z = zipfile.ZipFile(sys.argv[1])\n"
      "z.setpassword(os.environ['ARCHIVE_TEST_PASSWORD'].encode())\n"
      "for n in z.namelist():\n"
      "    z.read(n)\n"
      "    print(n)\n";
  ChildOptions options;
  options.capture_stdout = true;
  // PYTHONIOENCODING makes the Chinese name print as UTF-8 whatever the locale; under a plain C
  // locale the print itself could fail or give other bytes.
  options.extra_env = {{"ARCHIVE_TEST_PASSWORD", kPassword}, {"PYTHONIOENCODING", "utf-8"}};
  ChildResult result = run_child({"python3", "-c", script, zip_}, options);
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_NE(result.out.find(work_.substr(1) + "/" + kChineseName + "\n"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(work_.substr(1) + "/images/nested/deep.txt\n"), std::string::npos);
}

// Reads the archive through libzip, since Info-ZIP's unzip does not decrypt AES members.
TEST_F(ArchiveTest, Aes256OpensWithThePasswordOnly) {
  fill_report_tree();
  write_folder_archive(work_, zip_, kPassword, ZipEncryption::Aes256, kCheckThreads);
  const std::string member = work_.substr(1) + "/images/nested/deep.txt";

  // Both passwords go through the same steps up to zip_fopen_encrypted, so the method and the
  // member are known to be right before the password decides.
  for (const auto& [password, opens] : {std::pair{kPassword, true}, std::pair{"58203717", false}}) {
    SCOPED_TRACE(password);
    int code = 0;
    zip_t* archive = zip_open(zip_.c_str(), ZIP_RDONLY, &code);
    ASSERT_NE(archive, nullptr);
    zip_stat_t st;
    ASSERT_EQ(zip_stat(archive, member.c_str(), 0, &st), 0);
    EXPECT_EQ(st.encryption_method, ZIP_EM_AES_256);
    zip_file_t* file = zip_fopen_encrypted(archive, member.c_str(), 0, password);
    if (opens) {
      ASSERT_NE(file, nullptr);
      char buffer[16] = {};
      // "deep\n" is 5 bytes; the rest of the zeroed 16-byte buffer ends the string for the
      // comparison below.
      EXPECT_EQ(zip_fread(file, buffer, sizeof buffer), 5);
      EXPECT_EQ(std::string(buffer), "deep\n");
      zip_fclose(file);
    } else {
      EXPECT_EQ(file, nullptr);
      // The error belongs to the archive handle, so it has to be read before zip_discard frees
      // that handle.
      EXPECT_EQ(zip_error_code_zip(zip_get_error(archive)), ZIP_ER_WRONGPASSWD);
    }
    // Closes the handle without writing anything, which suits an archive opened for reading.
    zip_discard(archive);
  }
}

// Runs the whole stage on a folder that also holds a foreign file, an earlier archive and, one
// level down, a file with the archive's own name. It checks what was packed, what stays loose and
// that the password shows up neither in the output nor in a file.
TEST_F(ArchiveTest, PacksEverythingThenLeavesOnlyTheArchiveAndFolders) {
  fill_report_tree();
  write_text(work_ + "/stray.log", "placed by someone else\n");
  write_text(work_ + "/images/kelmotra.zip", "an inner file of the archive's name");
  write_text(zip_, "an earlier archive");

  testing::internal::CaptureStdout();
  // Both streams are captured around the call alone, so that the password search further down
  // covers what the stage printed and not the test's own messages.
  testing::internal::CaptureStderr();
  create_password_protected_zip(work_, zip_, kPassword, ZipEncryption::TraditionalPkware,
                                kCheckThreads);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  const std::string prefix = work_.substr(1) + "/";
  const std::vector<std::string> names = member_names();
  for (const std::string rel : {"stray.log", "images/kelmotra.zip", "REPORT.md"}) {
    EXPECT_NE(std::find(names.begin(), names.end(), prefix + rel), names.end()) << rel;
  }
  // The file at the archive's own path is left out, while images/kelmotra.zip above is a member:
  // the path decides about packing, not the bare name.
  EXPECT_EQ(std::find(names.begin(), names.end(), prefix + "kelmotra.zip"), names.end())
      << "the archive packed its predecessor or itself";

  // images/kelmotra.zip was packed and yet stays loose, so the clean-up spares a file of the
  // archive's name in a subfolder as well. Folders stay even when they are empty now.
  EXPECT_EQ(tree(work_), (std::vector<std::string>{"empty/", "images/", "images/kelmotra.zip",
                                                   "images/nested/", "kelmotra.zip"}));
  EXPECT_EQ(read_bytes(work_ + "/images/kelmotra.zip"), "an inner file of the archive's name");

  const std::string extracted = scratch_.path() + "/out";
  ASSERT_EQ(unzip_all(zip_, kPassword, extracted), 0);
  EXPECT_EQ(read_bytes(extracted + work_ + "/stray.log"), "placed by someone else\n");

  EXPECT_EQ(out.find(kPassword), std::string::npos);
  EXPECT_EQ(err.find(kPassword), std::string::npos);
  // The search covers the whole scratch folder: the archive, the loose files left and the
  // extracted copies.
  EXPECT_TRUE(files_containing(scratch_.path(), kPassword).empty());
}

TEST_F(ArchiveTest, SecondCallReplacesTheArchive) {
  write_text(work_ + "/first.txt", "first\n");
  create_password_protected_zip(work_, zip_, kPassword, ZipEncryption::TraditionalPkware,
                                kCheckThreads);
  ::chmod(zip_.c_str(), 0644);
  write_text(work_ + "/second.txt", "second\n");
  create_password_protected_zip(work_, zip_, kPassword, ZipEncryption::TraditionalPkware,
                                kCheckThreads);

  const std::string prefix = work_.substr(1) + "/";
  EXPECT_EQ(member_names(),
            (std::vector<std::string>{prefix, prefix + "images/", prefix + "second.txt"}));
  EXPECT_EQ(tree(work_), (std::vector<std::string>{"images/", "kelmotra.zip"}));
  struct stat st {};
  ASSERT_EQ(::stat(zip_.c_str(), &st), 0);
  // The mask drops the file type bits. The earlier archive was set to 0644 above, so a mode taken
  // over from it would show here.
  EXPECT_EQ(st.st_mode & 0777, 0600u) << "the archive is private whatever its predecessor's mode";
}

// Covers a link to a file and a link to a folder. Both must be missing from the archive and still
// be in place afterwards, and the file they lead to must keep its bytes.
TEST_F(ArchiveTest, SymbolicLinksAreNeitherFollowedNorPacked) {
  const std::string outside = scratch_.path() + "/outside";
  write_text(outside + "/secret.txt", "host secret\n");
  write_text(work_ + "/REPORT.md", "report\n");
  fs::create_symlink(outside + "/secret.txt", work_ + "/file-link");
  fs::create_directory_symlink(outside, work_ + "/images/folder-link");

  create_password_protected_zip(work_, zip_, kPassword, ZipEncryption::TraditionalPkware,
                                kCheckThreads);

  const std::string prefix = work_.substr(1) + "/";
  // The order is part of the comparison: images/ comes before REPORT.md here, unlike in the byte
  // order that tree() sorts by.
  EXPECT_EQ(member_names(),
            (std::vector<std::string>{prefix, prefix + "images/", prefix + "REPORT.md"}));
  EXPECT_EQ(read_bytes(outside + "/secret.txt"), "host secret\n");
  EXPECT_EQ(tree(work_), (std::vector<std::string>{"file-link@", "images/", "images/folder-link@",
                                                   "kelmotra.zip"}));
}

// A small tmpfs mounted for one case and unmounted again.
class TmpfsMount {
 public:
  // Mounting needs privileges that a test run may lack, so a refusal is remembered for the caller
  // to ask about and does not throw.
  TmpfsMount(const std::string& path, const std::string& size) : path_(path) {
    fs::create_directories(path);
    mounted_ = ::mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  }
  ~TmpfsMount() {
    // MNT_DETACH takes the mount out of the tree at once even if something still uses it, where a
    // plain unmount would fail as busy.
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
  }
  // A copy would unmount the same path a second time.
  TmpfsMount(const TmpfsMount&) = delete;
  TmpfsMount& operator=(const TmpfsMount&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string path_;
  bool mounted_ = false;
};

// Each row breaks the stage in another way and then expects the same outcome: one Failure with the
// cause in it, no loose file gone, no temporary file left and the earlier archive unchanged.
TEST(ArchiveFailureTest, FailedArchiveKeepsEveryFileAndTheEarlierArchive) {
  // The paths one row works on. spoil gets them by reference and may redirect them, as the row
  // with the missing folder does.
  struct Case {
    std::string work;
    std::string zip;
  };
  struct Row {
    std::string name;
    std::string own_file_system;       // tmpfs size for the work folder, or empty
    std::function<bool(Case&)> spoil;  // false when the host cannot set the case up
    std::string cause;                 // part of the failure message
  };
  const std::vector<Row> rows = {
      {"folder in the archive's place", "",
       [](Case& c) {
         // The earlier archive has to go first, since a folder cannot be made where a file stands.
         // kept.txt then shows up in the tree comparison if the folder's content is touched.
         fs::remove(c.zip);
         write_text(c.zip + "/inside/kept.txt", "kept\n");
         return true;
       },
       "a folder stands at"},
      {"folder of the archive missing", "",
       [](Case& c) {
         // The file at work/kelmotra.zip is now just another loose file, which the failed stage
         // must leave alone too.
         c.zip = c.work + "/missing/kelmotra.zip";
         return true;
       },
       "No such file or directory"},
      {"disk full", "160k",
       [](Case& c) {
         // The noise takes 90 KiB as a loose file and hardly shrinks when packed, so file and
         // archive together need about 180 KiB of a 160 KiB file system. The listing and the start
         // of the writing still work; the space runs out midway.
         write_text(c.work + "/images/noise.png", random_bytes(size_t{90} * 1024));
         return true;
       },
       "No space left on device"},
      {"read-only file system", "1m",
       [](Case& c) {
         // Remounts read-only after the files were written, so that they can be listed and read
         // while creating the archive fails.
         return ::mount(nullptr, c.work.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) == 0;
       },
       "Read-only file system"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    TempFolder scratch("archive-failure");
    Case c{scratch.path() + "/work", scratch.path() + "/work/kelmotra.zip"};
    // Declared after scratch and so destroyed before it: the file system is unmounted before the
    // scratch folder around it goes.
    std::unique_ptr<TmpfsMount> mount;
    if (!row.own_file_system.empty()) {
      mount = std::make_unique<TmpfsMount>(c.work, row.own_file_system);
      if (!mount->mounted()) {
        std::cout << "[  SKIPPED ] " << row.name << ": this host cannot mount a tmpfs\n";
        // Skips this row alone; GTEST_SKIP would leave the whole test and with it the rows that
        // need no mount.
        continue;
      }
    }
    write_text(c.work + "/REPORT.md", "report\n");
    write_text(c.work + "/images/cpu-0.png", "png");
    write_text(c.zip, "an earlier archive");
    if (!row.spoil(c)) {
      std::cout << "[  SKIPPED ] " << row.name << ": cannot be set up on this host\n";
      continue;
    }
    // Taken after spoil, so that whatever the row itself added or replaced belongs to the expected
    // state.
    const std::vector<std::string> before = tree(c.work);

    testing::internal::CaptureStderr();
    try {
      create_password_protected_zip(c.work, c.zip, kPassword, ZipEncryption::TraditionalPkware,
                                    kCheckThreads);
      ADD_FAILURE() << "no failure";
    } catch (const Failure& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(row.cause), std::string::npos) << message;
      EXPECT_NE(message.find("loose files kept"), std::string::npos) << message;
      // The message must fit on one line, whatever the cause it quotes.
      EXPECT_EQ(message.find('\n'), std::string::npos) << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.find(kPassword), std::string::npos);

    EXPECT_EQ(tree(c.work), before) << "a loose file was removed or a temporary file left behind";
    // Looks at the usual place and not at c.zip, which one row points elsewhere. In the row with a
    // folder in this place there is no file to read, and the tree comparison covers it.
    if (fs::is_regular_file(c.work + "/kelmotra.zip")) {
      EXPECT_EQ(read_bytes(c.work + "/kelmotra.zip"), "an earlier archive");
    }
  }
}

// Calls the listing and the writing separately, so that a listed file can vanish between the two.
// The failure must name the file by its full path.
TEST_F(ArchiveTest, FileGoneBeforeWritingIsNamedAndNoArchiveIsLeft) {
  fill_report_tree();
  const FolderListing listing = list_zip_members(work_, {});
  fs::remove(work_ + "/images/nested/deep.txt");
  const std::string out = scratch_.path() + "/out";
  fs::create_directories(out);
  try {
    write_encrypted_zip(out + "/a.zip", listing, kPassword, ZipEncryption::TraditionalPkware);
    ADD_FAILURE() << "no failure";
  } catch (const Failure& e) {
    EXPECT_NE(std::string(e.what()).find(work_ + "/images/nested/deep.txt"), std::string::npos)
        << e.what();
  }
  // Nothing else was put into this folder, so an entry would be a partial archive or a temporary
  // file.
  EXPECT_TRUE(fs::is_empty(out));
}

// Checks one archive that passes and then the same call with a single argument changed per row, so
// that each refusal can be put down to that argument.
TEST_F(ArchiveTest, CheckRejectsDamageWrongPasswordAndOtherMembers) {
  write_text(work_ + "/images/noise.png", random_bytes(20000));
  const FolderListing listing = list_zip_members(work_, {});
  const std::vector<ZipMember>& members = listing.members;
  const std::string good = scratch_.path() + "/good.zip";
  write_encrypted_zip(good, listing, kPassword, ZipEncryption::TraditionalPkware);
  // Throws if the untouched archive does not pass, which would make the expected refusals below
  // worthless.
  verify_encrypted_zip(good, listing.root.get(), members, kPassword,
                       ZipEncryption::TraditionalPkware, kCheckThreads);

  std::string bytes = read_bytes(good);
  // The 20000 bytes of noise make up nearly the whole archive, so its middle lies in that member's
  // data and not in a header. XOR with a nonzero value is certain to change the byte.
  bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x55);
  const std::string damaged = scratch_.path() + "/damaged.zip";
  write_text(damaged, bytes);

  std::vector<ZipMember> fewer = members;
  // Leaves the archive with one member more than the list, which must count as a mismatch as much
  // as a missing one.
  fewer.pop_back();
  std::vector<ZipMember> renamed = members;
  // Size and count still agree; the name is the only difference.
  renamed.back().name += "x";

  struct Row {
    std::string name;
    std::string archive;
    std::vector<ZipMember> members;
    std::string password;
    ZipEncryption encryption;
  };
  const std::vector<Row> rows = {
      {"damaged data", damaged, members, kPassword, ZipEncryption::TraditionalPkware},
      {"wrong password", good, members, "58203717", ZipEncryption::TraditionalPkware},
      {"member missing from the list", good, fewer, kPassword, ZipEncryption::TraditionalPkware},
      {"member of another name", good, renamed, kPassword, ZipEncryption::TraditionalPkware},
      {"other encryption", good, members, kPassword, ZipEncryption::Aes256},
  };
  for (const Row& row : rows) {
    EXPECT_THROW(verify_encrypted_zip(row.archive, listing.root.get(), row.members, row.password,
                                      row.encryption, kCheckThreads),
                 Failure)
        << row.name;
  }
}

// A member damaged on the disk between the writing and the check, found by a check
// on several threads: the stage fails naming that member (of several, the first in
// the archive), removes nothing and keeps the earlier archive.
TEST_F(ArchiveTest, DamageFoundByTheCheckNamesTheMemberAndKeepsEverything) {
  write_text(work_ + "/REPORT.md", std::string(3000, 'r'));  // deflated
  for (int i = 0; i < 12; ++i) {
    // Sizes run from 4000 bytes for graph-0 to 15000 for graph-11, so the largest image is well
    // defined and differs from the others in its stored size.
    write_text(work_ + "/images/graph-" + std::to_string(i) + ".png",
               random_bytes(4000 + 1000 * i));
  }
  write_text(zip_, "an earlier archive");
  const std::string prefix = work_.substr(1) + "/";
  // FirstFileAndLargest damages the first file in the archive and the largest of
  // the others, which the check reads first: the first must still be the one named.
  enum class Damage { OneMember, FirstFileAndLargest };
  struct Row {
    std::string name;
    ZipEncryption encryption;
    Damage damage;
    std::string member;  // the damaged member of OneMember
  };
  const std::vector<Row> rows = {
      {"stored image, PKWARE", ZipEncryption::TraditionalPkware, Damage::OneMember,
       "images/graph-5.png"},
      {"deflated text, PKWARE", ZipEncryption::TraditionalPkware, Damage::OneMember, "REPORT.md"},
      {"stored image, AES-256", ZipEncryption::Aes256, Damage::OneMember, "images/graph-11.png"},
      {"two members", ZipEncryption::TraditionalPkware, Damage::FirstFileAndLargest, ""},
  };
  // Taken once for all rows: a failed stage must change nothing in the work folder, so the next
  // row starts from the same state.
  const std::vector<std::string> before = tree(work_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    std::string named;  // the member the failure must name
    // Runs as the before_check hook and gets the path of the finished temporary archive. A failing
    // ASSERT in here leaves just this lambda; the archive then stays undamaged and the stage goes
    // on.
    const auto damage = [&](const std::string& temporary) {
      std::string bytes = read_bytes(temporary);
      std::vector<std::string> damaged = {prefix + row.member};
      if (row.damage == Damage::FirstFileAndLargest) {
        std::vector<std::string> files;
        // Reads the names from the archive itself, because "first" means the order of its members.
        // Folder members end in "/" and have no data to damage.
        for (const std::string& name : zip_names(temporary)) {
          if (name.back() != '/') files.push_back(name);
        }
        ASSERT_GE(files.size(), 2u);
        // Serves max_element as its less-than, so the element found is the one with the most
        // stored data.
        const auto larger = [&](const std::string& a, const std::string& b) {
          return testing_support::member_data(bytes, a).size <
                 testing_support::member_data(bytes, b).size;
        };
        // The search starts at the second file, so the two are different members. The first file
        // of the archive goes last in this list, where the next line takes the expected name from.
        damaged = {*std::max_element(files.begin() + 1, files.end(), larger), files.front()};
      }
      named = damaged.back();
      for (const std::string& name : damaged) {
        const testing_support::MemberData data = testing_support::member_data(bytes, name);
        ASSERT_GT(data.size, 0u) << name;
        // Flips one bit in the middle of the stored data. Lengths and offsets stay as they are, so
        // the positions of a second member remain valid and the damage can be found by reading the
        // data alone.
        bytes[data.offset + data.size / 2] ^= 0x01;
      }
      // The stream is a temporary that closes at the end of this statement, so the bytes are
      // written out before the check opens the file.
      std::ofstream(temporary, std::ios::binary | std::ios::trunc) << bytes;
    };
    try {
      create_password_protected_zip(work_, zip_, kPassword, row.encryption, kCheckThreads,
                                    {.after_listing = {}, .before_check = damage});
      ADD_FAILURE() << "the damaged archive passed its check";
    } catch (const Failure& e) {
      const std::string message = e.what();
      // The name is matched between "check: " and the colon, so naming another member, or a longer
      // name, does not pass.
      EXPECT_NE(message.find("failed its check: " + named + ":"), std::string::npos) << message;
      EXPECT_NE(message.find("loose files kept"), std::string::npos) << message;
      EXPECT_EQ(message.find(kPassword), std::string::npos) << message;
    }
    EXPECT_EQ(tree(work_), before) << "a loose file was removed or a temporary file left behind";
    EXPECT_EQ(read_bytes(zip_), "an earlier archive");
  }
}

// A file changed after it was packed, before the check: the archive no longer
// holds what the loose file says, so the stage fails naming the file and removes
// nothing (the file with its new bytes stays), and the earlier archive stays.
TEST_F(ArchiveTest, AFileChangedAfterPackingFailsTheCheckAndStays) {
  const std::string graph = work_ + "/images/graph.png";  // stored
  const std::string report = work_ + "/REPORT.md";        // deflated
  const std::string packed = random_bytes(9000);
  const std::string text(9000, 'r');
  // Keeps the size and changes one bit of byte 7000, for example 'r' (0x72) to 'R' (0x52), so the
  // sizes cannot give the change away and the contents have to be compared. The bytes come in by
  // value, which leaves the caller's copy intact for the next row.
  const auto one_byte_other = [](const std::string& path, std::string bytes) {
    bytes[7000] = static_cast<char>(bytes[7000] ^ 0x20);
    write_text(path, bytes);
  };
  struct Row {
    std::string name;
    ZipEncryption encryption;
    std::function<void()> change;
    std::string reason;
  };
  const auto pkware = ZipEncryption::TraditionalPkware;
  // The expected reasons fall into three groups: other bytes at the same size do not read back,
  // another size counts as changed, and a file put in its place is told apart even with equal
  // bytes.
  const std::vector<Row> rows = {
      {"stored, one byte other", pkware, [&] { one_byte_other(graph, packed); },
       "does not read back as " + graph},
      {"stored, grown", pkware, [&] { write_text(graph, packed + "more"); },
       graph + " changed after it was packed"},
      {"stored, shrunk", pkware, [&] { write_text(graph, packed.substr(0, 8000)); },
       graph + " changed after it was packed"},
      {"stored, replaced by another file", pkware,
       [&] {
         // The new file has the same bytes and the same size; renaming it over the old one leaves
         // the file's identity as the difference to notice.
         write_text(graph + ".new", packed);
         fs::rename(graph + ".new", graph);
       },
       "another file took its place"},
      {"deflated, one byte other", pkware, [&] { one_byte_other(report, text); },
       "does not read back as " + report},
      {"deflated, grown", pkware, [&] { write_text(report, text + "more"); },
       report + " changed after it was packed"},
      {"AES-256, one byte other", ZipEncryption::Aes256, [&] { one_byte_other(graph, packed); },
       "does not read back as " + graph},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // The previous row changed one of these files, so both get their packed contents back before
    // the next run.
    write_text(graph, packed);
    write_text(report, text);
    write_text(zip_, "an earlier archive");
    try {
      // The change needs no path, so the hook ignores the temporary archive's name it is given.
      create_password_protected_zip(
          work_, zip_, kPassword, row.encryption, kCheckThreads,
          {.after_listing = {}, .before_check = [&](const std::string&) { row.change(); }});
      ADD_FAILURE() << "the check passed a file that changed after it was packed";
    } catch (const Failure& e) {
      const std::string message = e.what();
      EXPECT_NE(message.find(row.reason), std::string::npos) << message;
      EXPECT_NE(message.find("loose files kept"), std::string::npos) << message;
    }
    EXPECT_TRUE(fs::exists(graph));
    EXPECT_TRUE(fs::exists(report));
    EXPECT_EQ(read_bytes(zip_), "an earlier archive");
  }
}

// Files that change between the listing and the packing or the clean-up: what was
// not packed stays, and a file swapped for another is never packed in its place.
TEST_F(ArchiveTest, OnlyThePackedFilesAreRemoved) {
  // Packs and cleans up in two calls, so that files can change between them as well as during the
  // packing.
  fill_report_tree();
  write_text(work_ + "/replaced.txt", "packed version\n");
  const FolderListing listing = write_folder_archive(
      work_, zip_, kPassword, ZipEncryption::TraditionalPkware, kCheckThreads,
      {.after_listing = [&] { write_text(work_ + "/images/late.png", "written while packing"); },
       .before_check = {}});
  // Moved aside rather than removed, so that the new file cannot reuse its inode number.
  fs::rename(work_ + "/replaced.txt", scratch_.path() + "/replaced-old.txt");
  write_text(work_ + "/replaced.txt", "written after packing\n");
  // The copy shares the archive's inode but was not there when the folder was listed, so the
  // clean-up has no claim on it.
  fs::create_hard_link(zip_, work_ + "/images/archive-copy.zip");

  // Five files were packed: the four of the report tree and replaced.txt. The last is another file
  // by now, which leaves 4 to remove.
  EXPECT_EQ(remove_packed_files(listing, "kelmotra.zip"), 4u);  // not the replaced one
  EXPECT_EQ(tree(work_), (std::vector<std::string>{"empty/", "images/", "images/archive-copy.zip",
                                                   "images/late.png", "images/nested/",
                                                   "kelmotra.zip", "replaced.txt"}));
  EXPECT_EQ(read_bytes(work_ + "/replaced.txt"), "written after packing\n");
  // late.png was written after the listing, so it must be missing from the archive; this is why it
  // had to stay loose above.
  const std::vector<std::string> names = member_names();
  EXPECT_EQ(std::find(names.begin(), names.end(), work_.substr(1) + "/images/late.png"),
            names.end());
}

// Swaps an entry after the listing and before the reading. In each case the path still leads to a
// readable file, so the packing has to notice that it is not the listed one.
TEST_F(ArchiveTest, AFileSwappedForALinkWhilePackingIsNeverRead) {
  // The test owns this file and can read it, so its mode alone would not stop a followed link; the
  // refusal has to come from the packing.
  const std::string secret = scratch_.path() + "/root-only/secret.txt";
  write_text(secret, "root only\n");
  ::chmod(secret.c_str(), 0600);
  write_text(work_ + "/REPORT.md", "report\n");
  write_text(work_ + "/images/cpu.png", "png");
  struct Row {
    std::string name;
    std::function<void()> swap;
  };
  const std::vector<Row> rows = {
      {"file swapped for a link",
       [&] {
         fs::remove(work_ + "/REPORT.md");
         fs::create_symlink(secret, work_ + "/REPORT.md");
       }},
      {"file swapped for another file",
       [&] {
         // Moving the old file aside keeps it in existence, so its inode number cannot be given to
         // the file written next.
         fs::rename(work_ + "/REPORT.md", scratch_.path() + "/REPORT.md.old");
         write_text(work_ + "/REPORT.md", "root only\n");
       }},
      {"folder swapped for a link",
       [&] {
         // Here the link sits in the middle of the path: the last part, cpu.png, is a regular file
         // again, and checking that part alone would not reveal the swap.
         fs::rename(work_ + "/images", work_ + "/images.old");
         fs::create_directory_symlink(scratch_.path() + "/root-only", work_ + "/images");
         // Gives the linked folder a file of the listed name; without it the packing would fail
         // merely because the file is missing.
         write_text(scratch_.path() + "/root-only/cpu.png", "root only\n");
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Clears links and moved folders of the previous row. remove_all deletes a link itself and not
    // what it leads to, so the secret outside survives.
    fs::remove_all(work_);
    write_text(work_ + "/REPORT.md", "report\n");
    write_text(work_ + "/images/cpu.png", "png");
    try {
      write_folder_archive(work_, zip_, kPassword, ZipEncryption::TraditionalPkware, kCheckThreads,
                           {.after_listing = row.swap, .before_check = {}});
      ADD_FAILURE() << "the swapped file was packed";
    } catch (const Failure& e) {
      EXPECT_NE(std::string(e.what()).find("loose files kept"), std::string::npos) << e.what();
      // The path must be the one below the work folder, not the target that a link leads to.
      EXPECT_NE(std::string(e.what()).find("cannot read " + work_ + "/"), std::string::npos)
          << e.what();
    }
    // No earlier archive is written in this test, so whatever stands here would come from the
    // failed run.
    EXPECT_FALSE(fs::exists(zip_));
    EXPECT_EQ(read_bytes(secret), "root only\n");
    for (const std::string& entry : tree(work_)) {
      // A temporary archive would carry this beginning in its name; the search covers the whole
      // tree, not just the top folder.
      EXPECT_EQ(entry.find(".kelmotra.zip."), std::string::npos) << "temporary left: " << entry;
    }
  }
}

// The clean-up works in the program: the files of a large report go quickly, and
// no more than a few descriptors are open at any time while packing.
TEST_F(ArchiveTest, ManyFilesArePackedAndRemovedQuickly) {
  for (int i = 0; i < 850; ++i) {
    write_text(work_ + "/images/graph-" + std::to_string(i) + ".png", random_bytes(64));
  }
  struct rlimit saved {};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // Lowers the soft limit and keeps the hard one, so the saved value can be restored without
  // privileges.
  struct rlimit few = saved;
  few.rlim_cur = 64;  // far fewer than the members: one open member at a time
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &few), 0);
  FolderListing listing;
  // The exception is caught here so that the limit is restored in any case; otherwise later tests
  // in this process would go on with 64 descriptors. After a failure the listing stays empty and
  // the count below fails as well.
  try {
    listing = write_folder_archive(work_, zip_, kPassword, ZipEncryption::TraditionalPkware,
                                   kCheckThreads);
  } catch (const Failure& e) {
    ADD_FAILURE() << e.what();
  }
  ::setrlimit(RLIMIT_NOFILE, &saved);
  // Processor time, this process's and its children's, which a busy machine
  // hardly changes: a child process per file or a pass over the listing per
  // file would take seconds of it.
  const auto processor_seconds = [] {
    double total = 0;
    // RUSAGE_CHILDREN covers children that have ended and been waited for, so the cost of a helper
    // process per file would be counted too. User and system time are added, the microseconds
    // divided by 1e6.
    for (int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
      struct rusage usage {};
      ::getrusage(who, &usage);
      total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
               static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
  };
  const double start = processor_seconds();
  // The count covers the 850 images; the folder members for the work folder and images/ are not
  // removed and not counted.
  EXPECT_EQ(remove_packed_files(listing, "kelmotra.zip"), 850u);
  const double seconds = processor_seconds() - start;
  std::cout << "removing 850 packed files took " << seconds << " s of processor time\n";
  EXPECT_LT(seconds, 1.0);
  EXPECT_EQ(tree(work_), (std::vector<std::string>{"images/", "kelmotra.zip"}));
}

TEST(ArchiveNamesTest, PrefixAsTheZipToolFormsIt) {
  // The leading, trailing and doubled slashes must disappear, so that three spellings of one
  // folder give the same member names.
  const std::vector<std::pair<std::string, std::string>> rows = {
      {"/opt/Corvanel/kelmotra", "opt/Corvanel/kelmotra"},
      {"/opt/Corvanel/kelmotra/", "opt/Corvanel/kelmotra"},
      {"//opt//Corvanel/kelmotra", "opt/Corvanel/kelmotra"},
  };
  for (const auto& [folder, prefix] : rows) EXPECT_EQ(zip_name_prefix(folder), prefix) << folder;
}

// The run's closing line: folders are not counted, sizes are the files' own.
TEST(PackedSummaryTest, CountsFilesAndTheirSize) {
  // Sets just the two fields that the summary is tested on; the others keep their defaults.
  const auto member = [](bool folder, off_t size) {
    ZipMember m;
    m.is_folder = folder;
    m.size = size;
    return m;
  };
  struct Row {
    const char* name;
    std::vector<ZipMember> members;
    size_t removed;
    std::string text;
  };
  // A megabyte is 1048576 bytes here: 1048576 + 11534336 = 12582912, exactly 12.0. The 52429 bytes
  // are a little over 0.05 and round up to 0.1, while 30 bytes show as 0.0. In the last row 3
  // files less 1 removed leaves the 2 that are reported as kept.
  const std::vector<Row> rows = {
      {"all removed",
       {member(true, 0), member(false, 1048576), member(false, 11534336)},
       2,
       "packed 2 files (12.0 MB) into /w/kelmotra.zip; loose files removed"},
      {"one file",
       {member(false, 52429)},
       1,
       "packed 1 file (0.1 MB) into /w/kelmotra.zip; loose files removed"},
      {"some kept",
       {member(false, 10), member(false, 10), member(false, 10)},
       1,
       "packed 3 files (0.0 MB) into /w/kelmotra.zip; 2 of them kept in the work folder"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(packed_summary(row.members, row.removed, "/w/kelmotra.zip"), row.text) << row.name;
  }
}

}  // namespace
}  // namespace kelmotra
