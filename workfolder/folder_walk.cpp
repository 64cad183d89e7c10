#include "workfolder/folder_walk.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <deque>

#include "base/failure.h"
#include "base/printable.h"

namespace kelmotra {
namespace {

// The most links one walk follows, as the kernel's own limit.
constexpr int kMaxLinks = 40;

std::string mode_text(mode_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", static_cast<unsigned>(mode & 07777));
  return text;
}

// The names of `path` in order, empty ones (from "//" or a closing "/") left out.
std::deque<std::string> names_of(const std::string& path) {
  std::deque<std::string> names;
  size_t start = 0;
  while (start <= path.size()) {
    size_t slash = path.find('/', start);
    if (slash == std::string::npos) slash = path.size();
    if (slash > start) names.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
  return names;
}

std::string joined(const std::string& folder, const std::string& name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

// One walk of a configured path: the folder reached so far and its real path.
class Walk {
 public:
  explicit Walk(const std::string& configured) : configured_(configured) { restart_at_root(); }

  WalkedFolder run() {
    std::deque<std::string> names = names_of(configured_);
    int links = 0;
    while (!names.empty()) {
      const std::string name = names.front();
      names.pop_front();
      if (name == ".") continue;
      check_current();
      if (name == "..") {
        go_up();
        continue;
      }
      UniqueFd entry = open_entry(name, names.empty());
      struct stat st {};
      if (::fstat(entry.get(), &st) != 0) fail_open(errno);
      if (S_ISLNK(st.st_mode)) {
        if (++links > kMaxLinks) fail_open(ELOOP);
        const std::string target = link_target(entry.get(), name, st);
        std::deque<std::string> more = names_of(target);
        names.insert(names.begin(), more.begin(), more.end());
        if (target.front() == '/') restart_at_root();
        continue;
      }
      if (!S_ISDIR(st.st_mode)) fail_open(ENOTDIR);
      // The folder the O_PATH handle holds, opened for use: no name is looked up again.
      UniqueFd folder(::openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folder.get() < 0) fail_open(errno);
      step_into(std::move(folder), joined(path_, name));
    }
    return {std::move(fd_), path_};
  }

 private:
  [[noreturn]] void refuse(const std::string& reason) const {
    throw Failure("refusing work folder " + configured_ + ": " + reason);
  }
  [[noreturn]] void fail_open(int err) const {
    throw Failure(system_error_text("cannot open work folder " + configured_, err));
  }

  void restart_at_root() {
    step_into(UniqueFd(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)), "/");
  }

  void step_into(UniqueFd folder, std::string path) {
    if (folder.get() < 0) fail_open(errno);
    fd_ = std::move(folder);
    path_ = std::move(path);
    checked_ = false;
  }

  // The folder looked into must be one that only root or the running user can
  // change, so that what its names lead to stays as checked.
  void check_current() {
    if (checked_) return;
    if (::fstat(fd_.get(), &current_) != 0) {
      throw Failure(system_error_text("cannot examine " + path_, errno));
    }
    const std::string reason = distrust(current_, true);
    if (!reason.empty()) refuse("its parent folder " + path_ + " is " + reason);
    checked_ = true;
  }

  void go_up() {
    if (path_ == "/") return;
    size_t slash = path_.rfind('/');
    step_into(UniqueFd(::openat(fd_.get(), "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC)),
              slash == 0 ? "/" : path_.substr(0, slash));
  }

  // `name` in the current folder as an O_PATH handle of the entry itself (a link
  // is not followed); created as a folder when missing (0700 when `last`, else 0755).
  UniqueFd open_entry(const std::string& name, bool last) {
    const int flags = O_PATH | O_NOFOLLOW | O_CLOEXEC;
    UniqueFd entry(::openat(fd_.get(), name.c_str(), flags));
    if (entry.get() >= 0 || errno != ENOENT) {
      if (entry.get() < 0) fail_open(errno);
      return entry;
    }
    const mode_t mode = last ? 0700 : 0755;
    const bool made = ::mkdirat(fd_.get(), name.c_str(), mode) == 0;
    if (!made && errno != EEXIST) {
      throw Failure(system_error_text("cannot create work folder " + configured_, errno));
    }
    entry = UniqueFd(::openat(fd_.get(), name.c_str(), flags));
    if (entry.get() < 0) fail_open(errno);
    if (made) {  // the umask took bits off
      const UniqueFd folder(::openat(entry.get(), ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
      if (folder.get() >= 0) ::fchmod(folder.get(), mode);
    }
    return entry;
  }

  // The target of the link `name` (open as `link`, examined as `st`) in the
  // current folder, once it passes the rules for following it.
  std::string link_target(int link, const std::string& name, const struct stat& st) const {
    const std::string shown = joined(path_, printable(name));
    const uid_t me = ::geteuid();
    if (st.st_uid != 0 && st.st_uid != me) {
      refuse("the link " + shown + " is owned by user " + std::to_string(st.st_uid) +
             ", not by root or the running user");
    }
    const bool shared = (current_.st_mode & S_ISVTX) != 0 && (current_.st_mode & S_IWOTH) != 0;
    if (shared && st.st_uid != me && st.st_uid != current_.st_uid) {
      refuse("the link " + shown + " in the shared folder " + path_ + " is owned by user " +
             std::to_string(st.st_uid) + ", neither the running user nor the folder's owner");
    }
    char target[PATH_MAX];
    const ssize_t n = ::readlinkat(link, "", target, sizeof target);
    if (n < 0) fail_open(errno);
    if (n == 0 || static_cast<size_t>(n) >= sizeof target) fail_open(ENAMETOOLONG);
    return std::string(target, static_cast<size_t>(n));
  }

  std::string configured_;
  UniqueFd fd_;
  std::string path_;
  struct stat current_ {};  // the current folder, once checked
  bool checked_ = false;
};

}  // namespace

std::string distrust(const struct stat& st, bool as_parent) {
  if (!S_ISDIR(st.st_mode)) return "not a real folder";
  const uid_t me = ::geteuid();
  if (st.st_uid != me && !(as_parent && st.st_uid == 0)) {
    return "owned by user " + std::to_string(st.st_uid) + ", not by the running user";
  }
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !(as_parent && (st.st_mode & S_ISVTX) != 0)) {
    return "writable by group or others (mode " + mode_text(st.st_mode) + ")";
  }
  return "";
}

WalkedFolder walk_to_folder(const std::string& configured) { return Walk(configured).run(); }

}  // namespace kelmotra
