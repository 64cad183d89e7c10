#include "records/lines_containing.h"

#include <unistd.h>

#include <cerrno>
#include <utility>

#include "base/failure.h"
#include "base/file_io.h"

namespace kelmotra {

LinesContaining::LinesContaining(std::string needle, int fd, std::string shown,
                                 std::size_t buffer_bytes)
    : needle_(std::move(needle)), fd_(fd), shown_(std::move(shown)), buffer_bytes_(buffer_bytes) {
  const off_t at = ::lseek(fd_, 0, SEEK_CUR);
  if (at < 0) error_ = errno;
  line_start_ = written_ = at < 0 ? 0 : at;
}

void LinesContaining::add(std::string_view piece) {
  while (!piece.empty()) {
    const std::size_t end = piece.find('\n');
    const std::string_view part = piece.substr(0, end == std::string_view::npos ? end : end + 1);
    take(part);
    piece.remove_prefix(part.size());
    if (end != std::string_view::npos) end_line();
  }
}

void LinesContaining::finish() {
  if (pending_) {
    if (found_) write("\n");
    end_line();
  }
  if (error_ != 0) throw Failure(system_error_text("cannot write " + shown_, error_));
}

void LinesContaining::take(std::string_view part) {
  pending_ = true;
  const std::size_t keep = needle_.size() - 1;  // a needle's bytes short of a whole one
  if (!found_) {
    const std::string across = tail_ + std::string(part.substr(0, keep));
    found_ =
        across.find(needle_) != std::string::npos || part.find(needle_) != std::string_view::npos;
  }
  if (found_ || held_.size() + part.size() > buffer_bytes_) {
    ahead_ = ahead_ || !found_;
    write(held_);
    held_.clear();
    write(part);
  } else {
    held_.append(part);
  }
  if (found_) return;
  if (part.size() >= keep) {
    tail_.assign(part.substr(part.size() - keep));
  } else {
    tail_.append(part);
    if (tail_.size() > keep) tail_.erase(0, tail_.size() - keep);
  }
}

void LinesContaining::end_line() {
  if (!found_ && ahead_) cut();
  line_start_ = written_;
  held_.clear();
  tail_.clear();
  pending_ = found_ = ahead_ = false;
}

void LinesContaining::write(std::string_view bytes) {
  if (bytes.empty()) return;
  if (error_ == 0) error_ = write_all_or_errno(fd_, bytes);
  written_ += static_cast<off_t>(bytes.size());
}

// Takes back what was written ahead of a line that ended without the needle.
void LinesContaining::cut() {
  if (error_ == 0 && ::ftruncate(fd_, line_start_) != 0) error_ = errno;
  if (error_ == 0 && ::lseek(fd_, line_start_, SEEK_SET) < 0) error_ = errno;
  written_ = line_start_;
}

}  // namespace kelmotra
