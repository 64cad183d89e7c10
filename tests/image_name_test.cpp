#include "graphs/image_name.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "base/display_text.h"
#include "temp_folder.h"

namespace kelmotra {
namespace {

using testing_support::TempFolder;

const ImageNameLimits kReport{"opt/Corvanel/kelmotra/images", 255};

// Whether `name` holds a character Windows refuses in a file name.
bool holds_refused(const std::string& name) {
  for (const char c : name) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7f || std::string("<>:\"\\|?*").find(c) != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Every subject gets a name of its own that Windows takes and that fits the
// archive's path limit and the file system's name limit; a name that needed
// nothing keeps the plain form.
TEST(ImageNameTest, EveryNameFitsIsDistinctAndPlainWhenNothingNeededChanging) {
  const std::string m240(240, 'M');
  std::string cjk;  // 80 characters, 240 bytes: fits by characters, not by bytes
  for (int i = 0; i < 80; ++i) cjk += "进";
  struct Row {
    const char* what;
    std::string subject;
    ImageNameLimits limits;
    bool plain;  // "{subject}_ps_rss.png" unchanged
  };
  const Row rows[] = {
      {"an ordinary name", "nginx", kReport, true},
      {"the empty name", "", kReport, true},
      {"a blank inside", "my app", kReport, true},
      {"a colon", "postgres: checkpointer", kReport, false},
      {"a question mark", "a?b", kReport, false},
      {"the same with '_' is another name", "a_b", kReport, true},
      {"a trailing dot", "name.", kReport, false},
      {"trailing dots and blanks", "name. .", kReport, false},
      {"a control and DEL", "a\tb\x7f", kReport, false},
      {"a 240-byte name", m240, kReport, false},
      {"a long name sharing its first 240 bytes", m240 + "x1", kReport, false},
      {"another one", m240 + "x2", kReport, false},
      {"240 bytes of CJK within 250 characters", cjk, kReport, true},
      {"the same on a file system of 100-byte names", cjk, {kReport.member_folder, 100}, false},
      {"a work folder that leaves no room for the subject",
       "nginx",
       {std::string(245, 'w'), 255},
       false},
  };
  std::set<std::string> seen;
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::string name = image_file_name(row.subject, "ps_rss", row.limits);
    EXPECT_EQ(name, image_file_name(row.subject, "ps_rss", row.limits)) << "same each run";
    if (row.plain) {
      EXPECT_EQ(name, row.subject + "_ps_rss.png");
    } else {
      EXPECT_NE(name, row.subject + "_ps_rss.png");
      // The digest of the original subject, before the kind.
      ASSERT_GE(name.size(), 20u) << name;
      EXPECT_EQ(name.substr(name.size() - 20, 1), "_") << name;
      EXPECT_EQ(name.substr(name.size() - 19, 8).find_first_not_of("0123456789abcdef"),
                std::string::npos)
          << name;
    }
    EXPECT_EQ(name.substr(name.size() - 11), "_ps_rss.png") << name;
    EXPECT_FALSE(holds_refused(name)) << name;
    EXPECT_LE(name.size(), row.limits.name_bytes) << name;
    EXPECT_EQ(display_text(name), name) << "cut inside a UTF-8 sequence: " << name;
    if (row.limits.member_folder.size() < 200) {
      // Characters of the member's path: one a byte but for the CJK rows' three.
      const std::string path = row.limits.member_folder + "/" + name;
      size_t characters = 0;
      for (const char c : path) characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
      EXPECT_LE(characters, kImageMemberLimit) << path;
    }
    EXPECT_TRUE(seen.insert(name).second) << "met another row's name: " << name;
  }
}

// The limits of a real image folder: its name in the archive and the file
// system's own name limit; a folder that cannot be opened gives 255 bytes.
TEST(ImageNameTest, LimitsComeFromTheImageFolder) {
  TempFolder root{"image-name"};
  const ImageNameLimits limits = image_name_limits(root.path());
  EXPECT_EQ(limits.member_folder, root.path().substr(1));
  EXPECT_EQ(limits.name_bytes, 255u);  // every file system the tests run on
  const ImageNameLimits missing = image_name_limits(root / "missing");
  EXPECT_EQ(missing.member_folder, root.path().substr(1) + "/missing");
  EXPECT_EQ(missing.name_bytes, 255u);
}

}  // namespace
}  // namespace kelmotra
