#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "graphs/collectd_defines.h"

namespace kelmotra::testing_support {

// A temporary collectd data root with this host's data directory in it and an
// image folder beside it; the real data root is restored afterwards.
class GraphDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelmotra-graphs-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    saved_ = Collectd::DataDirectory;
    Collectd::DataDirectory = root_ + "/data";
    host_ = Collectd::get_data_directory();
    images_ = root_ + "/work/images";
    std::filesystem::create_directories(host_);
  }
  void TearDown() override {
    Collectd::DataDirectory = saved_;
    std::filesystem::remove_all(root_);
  }
  // A placeholder metric file at host_/relative, with its folders.
  void touch(const std::string& relative) {
    std::filesystem::create_directories(
        std::filesystem::path(host_ + "/" + relative).parent_path());
    std::ofstream(host_ + "/" + relative) << "x";
  }
  // The lines of `text` that contain `needle`.
  static std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
    std::vector<std::string> out;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(start, end - start);
      if (line.find(needle) != std::string::npos) out.push_back(line);
      start = end + 1;
    }
    return out;
  }
  // The messages of the log lines "{time} - {logger} - {level} - {message}" in `log`.
  static std::vector<std::string> messages(const std::string& log, const std::string& logger,
                                           const std::string& level) {
    const std::string tag = " - " + logger + " - " + level + " - ";
    std::vector<std::string> out;
    for (const std::string& line : lines_with(log, tag)) {
      out.push_back(line.substr(line.find(tag) + tag.size()));
    }
    return out;
  }
  // True when the file begins with the PNG signature and holds a real image.
  static bool is_png(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string head(8, '\0');
    in.read(head.data(), 8);
    return head == "\x89PNG\r\n\x1a\n" && std::filesystem::file_size(path) > 1000;
  }

  std::string root_, saved_, host_, images_;
};

}  // namespace kelmotra::testing_support
