#include "base/paths.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kelmotra {
namespace {

// Whoever opens a path's folder and then acts on its name relies on the two
// parts naming the same file again: a bare name lies in ".", a name at the root in "/".
TEST(PathsTest, FolderAndNameOfAPath) {
  struct Row {
    std::string path, folder, name;
  };
  const std::vector<Row> rows = {
      {"/w/images/a.png", "/w/images", "a.png"},
      {"images/a.png", "images", "a.png"},
      {"REPORT.md.pdf", ".", "REPORT.md.pdf"},
      {"/kelmotra.zip", "/", "kelmotra.zip"},
      {"/w/", "/w", ""},
      {"/w//a", "/w/", "a"},
      {"", ".", ""},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(folder_of(row.path), row.folder) << row.path;
    EXPECT_EQ(name_of(row.path), row.name) << row.path;
  }
}

}  // namespace
}  // namespace kelmotra
