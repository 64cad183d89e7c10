#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "archive_helpers.h"
#include "program_run.h"
#include "unprivileged.h"

namespace kelmotra::testing_support {

constexpr char kWorkPassword[] = "987654321";

// Every entry below `root` with its kind, mode, owner, size, bytes, link target and
// (unless `with_ctime` is false) change time: two equal snapshots mean nothing
// below `root` was touched. Removing another name of a file changes its ctime.
inline std::vector<std::string> snapshot(const std::string& root, bool with_ctime = true) {
  namespace fs = std::filesystem;
  std::vector<std::string> out;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    struct stat st {};
    ::lstat(it->path().c_str(), &st);
    std::string line = it->path().lexically_relative(root).string() +
                       " mode=" + std::to_string(st.st_mode) + " uid=" + std::to_string(st.st_uid) +
                       " size=" + std::to_string(st.st_size);
    if (with_ctime) {
      line +=
          " ctime=" + std::to_string(st.st_ctim.tv_sec) + "." + std::to_string(st.st_ctim.tv_nsec);
    }
    if (S_ISLNK(st.st_mode)) line += " -> " + fs::read_symlink(it->path()).string();
    if (S_ISREG(st.st_mode)) line += " bytes=" + read_bytes(it->path());
    out.push_back(line);
  }
  std::sort(out.begin(), out.end());
  return out;
}

inline mode_t mode_of(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return 0;
  return st.st_mode & 07777;
}

// A scratch root with an empty collectd host (every graph is skipped with a
// warning), settings whose work folder can be pointed anywhere, and the program.
class WorkFolderRun {
 public:
  WorkFolderRun() {
    char host[256] = {};
    ::gethostname(host, sizeof host - 1);
    std::filesystem::create_directories(root_ / ("data/" + std::string(host)));
    set_work_path(work());
  }
  const std::string& root() const { return root_.path(); }
  std::string work() const { return root_ / "work"; }
  std::string settings() const { return root_ / "settings.toml"; }

  // Writes the settings with `work_path` and the `extra` lines.
  void set_work_path(const std::string& work_path, const std::string& extra = "") {
    std::string text = valid_settings(root_.path(), extra);
    const std::string default_work = root_ / "work";
    text.replace(text.find(default_work), default_work.size(), work_path);
    write_settings(settings(), text);
  }
  ProgramOutput run(const std::vector<std::pair<std::string, std::string>>& env = {}) const {
    std::vector<std::pair<std::string, std::string>> all = {{"KELMOTRA_CONFIG", settings()}};
    all.insert(all.end(), env.begin(), env.end());
    return run_kelmotra({"1h"}, all, root_.path());
  }
  // A work folder as an earlier run leaves it: marked, with an empty image folder.
  void make_marked(const std::string& folder) const {
    std::filesystem::create_directories(folder + "/images");
    write_bytes(folder + "/.kelmotra-work-folder", "");
  }

 private:
  TempFolder root_{"workfolder"};
};

}  // namespace kelmotra::testing_support
