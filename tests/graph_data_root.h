#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphs/collectd_defines.h"

namespace kelmotra::testing_support {

// A temporary collectd data root (host folder host_) and image folder images_,
// with the real data root restored afterwards.
class GraphDataRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelmotra-graphs-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    saved_ = Collectd::DataDirectory;
    Collectd::DataDirectory = root_ + "/data";
    host_ = Collectd::get_data_directory();
    images_ = root_ + "/work/images";
  }
  void TearDown() override {
    Collectd::DataDirectory = saved_;
    std::filesystem::remove_all(root_);
  }

  // A small placeholder file at host_/relative, with its folders.
  void touch(const std::string& relative) {
    std::filesystem::create_directories(std::filesystem::path(host_ + "/" + relative).parent_path());
    std::ofstream(host_ + "/" + relative) << "x";
  }

  // The entry names of `dir` in the order the operating system lists them.
  static std::vector<std::string> listing(const std::string& dir) {
    std::vector<std::string> names;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(d);
    return names;
  }

  // The entries of `names` that are in `wanted`, in the order of `names`.
  static std::vector<std::string> keep(const std::vector<std::string>& names,
                                       const std::vector<std::string>& wanted) {
    std::vector<std::string> kept;
    for (const std::string& n : names) {
      for (const std::string& w : wanted) {
        if (n == w) kept.push_back(n);
      }
    }
    return kept;
  }

  // Expects a PNG image of some size at `path`.
  static void expect_png(const std::string& path) {
    std::ifstream png(path, std::ios::binary);
    std::string header(8, '\0');
    png.read(header.data(), 8);
    EXPECT_EQ(header.substr(1, 3), "PNG") << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }

  std::string root_, saved_, host_, images_;
};

}  // namespace kelmotra::testing_support
