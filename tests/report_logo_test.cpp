#include "report/report_logo.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "temp_folder.h"

namespace kelmotra {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempFolder;
using testing_support::write_bytes;

class ReportLogoTest : public ::testing::Test {
 protected:
  // Copies `logo` into root/images; the log it wrote goes to `log`.
  std::optional<std::string> copy(const std::string& logo, std::string& log) {
    testing::internal::CaptureStderr();
    std::optional<std::string> copied = copy_logo(logo, images_, "images");
    log = testing::internal::GetCapturedStderr();
    return copied;
  }
  TempFolder root_{"logo"};
  const std::string images_ = root_ / "images";
};

// A readable logo is copied byte for byte, 0600, as "logo" with its extension;
// the image folder is made when missing.
TEST_F(ReportLogoTest, ReadableLogoIsCopiedUnderItsExtension) {
  struct Row {
    std::string file;    // the logo's name in root/src
    std::string copied;  // as the report names the copy
  };
  const std::vector<Row> rows = {
      {"company.png", "images/logo.png"},
      {"Company.JPEG", "images/logo.JPEG"},
      {"company", "images/logo"},
      {".hidden", "images/logo"},
      {"a.b.svg", "images/logo.svg"},
      {"odd.p\"g", "images/logo"},  // a quote would end the tag's attribute
      {"odd.p g", "images/logo"},
      {"long.abcdefghijk", "images/logo"},
  };
  fs::create_directories(root_ / "src");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.file);
    fs::remove_all(images_);
    const std::string bytes = "\x89PNG bytes of " + row.file;
    write_bytes(root_ / ("src/" + row.file), bytes);
    std::string log;
    const std::optional<std::string> copied = copy(root_ / ("src/" + row.file), log);
    ASSERT_EQ(copied, row.copied) << log;
    EXPECT_TRUE(log.empty()) << log;
    EXPECT_EQ(read_bytes(root_ / *copied), bytes);
    struct stat st {};
    ASSERT_EQ(::lstat((root_ / *copied).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
  }
}

// A logo that cannot be read safely gives no copy and one warning naming it and
// the reason; nothing is left in the image folder.
TEST_F(ReportLogoTest, UnreadableLogoGivesNoCopyAndOneWarning) {
  write_bytes(root_ / "real.png", "png");
  fs::create_symlink(root_ / "real.png", root_ / "link.png");
  ::mkfifo((root_ / "fifo.png").c_str(), 0600);
  fs::create_directories(root_ / "folder.png");
  {
    const std::string big = root_ / "big.png";
    write_bytes(big, "");
    ASSERT_EQ(::truncate(big.c_str(), static_cast<off_t>(kMaxLogoBytes) + 1), 0);
  }
  struct Row {
    std::string logo;
    std::string reason;
  };
  const std::vector<Row> rows = {
      {root_ / "missing.png", "No such file or directory"},
      {root_ / "link.png", "is a symbolic link"},
      {root_ / "fifo.png", "not a regular file"},
      {root_ / "folder.png", "not a regular file"},
      {root_ / "big.png", "larger than 16 MB"},
  };
  fs::create_directories(images_);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.logo);
    std::string log;
    EXPECT_EQ(copy(row.logo, log), std::nullopt);
    const std::string line = "WARNING - cannot read the logo " + row.logo + ": " + row.reason +
                             "; the report shows none\n";
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << log;
    EXPECT_EQ(log.find(" - WARNING - ", at + line.size()), std::string::npos) << log;
    EXPECT_TRUE(fs::is_empty(images_));
  }
}

// Whatever stands at the copy's name is replaced, never written through.
TEST_F(ReportLogoTest, CopyReplacesALinkInItsPlace) {
  write_bytes(root_ / "logo.png", "the logo");
  write_bytes(root_ / "victim", "kept");
  fs::create_directories(images_);
  fs::create_symlink(root_ / "victim", images_ + "/logo.png");
  std::string log;
  ASSERT_EQ(copy(root_ / "logo.png", log), "images/logo.png") << log;
  EXPECT_EQ(read_bytes(root_ / "victim"), "kept");
  EXPECT_FALSE(fs::is_symlink(images_ + "/logo.png"));
  EXPECT_EQ(read_bytes(images_ + "/logo.png"), "the logo");
}

}  // namespace
}  // namespace kelmotra
