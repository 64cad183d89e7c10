#pragma once

#include <dirent.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "collectd/host_name.h"
#include "graphs/graph_context.h"
#include "settings/config.h"

namespace kelmotra::testing_support {

// A temporary collectd data root with this host's data directory host_ in it
// and an image folder images_ beside it; context() points generators at them.
class GraphDataTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/kelmotra-graphs-XXXXXX";
    root_ = ::mkdtemp(tmpl);
    host_ = root_ + "/data/" + system_host_name();
    images_ = root_ + "/work/images";
    std::filesystem::create_directories(host_);
    std::filesystem::create_directories(images_);  // as the section runner does first
  }
  void TearDown() override { std::filesystem::remove_all(root_); }

  // Generators reading host_ and writing into images_ over the window from
  // `start`, drawing through `renderer` (librrd unless given).
  GraphContext context(GraphRenderer& renderer, const std::string& start = "-24h") const {
    return {.data_folder = host_,
            .image_folder = images_,
            .window = {.start = start},
            .renderer = renderer,
            .disk_names = std::make_shared<const ExtendedRegex>(kDefaultDiskNamePattern)};
  }
  GraphContext context(const std::string& start = "-24h") { return context(librrd_, start); }

  // A placeholder metric file at host_/relative, with its folders.
  void touch(const std::string& relative) {
    std::filesystem::create_directories(
        std::filesystem::path(host_ + "/" + relative).parent_path());
    std::ofstream(host_ + "/" + relative) << "x";
  }

  // The usual head of a graph's argument list, through the first "COMMENT:\n":
  // image in images_, the last 24 hours, standard size, lower limit 0.
  std::vector<std::string> head(const std::string& image, const std::string& title,
                                const std::string& label) const {
    return {images_ + "/" + image,
            "--title",
            title,
            "--start",
            "-24h",
            "--end",
            "now",
            "--vertical-label",
            label,
            "--width",
            "897",
            "--height",
            "368",
            "--lower-limit",
            "0",
            "--rigid",
            "--alt-autoscale-max",
            "COMMENT:\\n"};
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

  // The first eight bytes of the file at `path`.
  static std::string file_head(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes(8, '\0');
    in.read(bytes.data(), 8);
    return bytes;
  }
  // True when the file begins with the PNG signature and holds a real image.
  static bool is_png(const std::string& path) {
    return file_head(path) == "\x89PNG\r\n\x1a\n" && std::filesystem::file_size(path) > 1000;
  }
  // Expects a PNG image of some size at `path`.
  static void expect_png(const std::string& path) {
    EXPECT_EQ(file_head(path).substr(1, 3), "PNG") << path;
    EXPECT_GT(std::filesystem::file_size(path), 1000u) << path;
  }

  std::string root_, host_, images_;
  LibrrdRenderer librrd_;
};

}  // namespace kelmotra::testing_support
