#include "graphs/image_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <limits>

#include "archive/zip_members.h"
#include "base/content_digest.h"
#include "base/display_text.h"
#include "base/unique_fd.h"

namespace kelmotra {
namespace {

constexpr size_t kDigestLength = 8;  // hex digits of the subject's SHA-256

// A byte Windows refuses anywhere in a file name.
bool refused(unsigned char c) {
  static constexpr std::string_view kRefused = "<>:\"\\|?*";
  return c < 0x20 || c == 0x7f || kRefused.find(static_cast<char>(c)) != std::string_view::npos;
}

// `subject` with each refused byte and its trailing run of dots and blanks as "_".
// The refused bytes are ASCII, so no UTF-8 sequence is split.
std::string without_refused(std::string_view subject) {
  std::string out(subject);
  for (char& c : out) {
    if (refused(static_cast<unsigned char>(c))) c = '_';
  }
  for (size_t at = out.size(); at > 0 && (out[at - 1] == '.' || out[at - 1] == ' '); --at) {
    out[at - 1] = '_';
  }
  return out;
}

// The characters of a member's path as an unpacking tool on Windows counts them:
// UTF-16 units when the path is well-formed UTF-8 (the archive then marks it
// so), else one a byte (the archive then names it in the old code page).
size_t path_characters(std::string_view path) {
  if (display_text(path) != path) return path.size();
  size_t units = 0;
  for (const char c : path) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte & 0xC0) != 0x80) ++units;  // a lead byte or ASCII
    if (byte >= 0xF0) ++units;           // beyond U+FFFF: a surrogate pair
  }
  return units;
}

// Whether `name` fits: at most name_bytes bytes, and a member path of at most
// kImageMemberLimit characters.
bool fits(const std::string& name, const ImageNameLimits& limits) {
  return name.size() <= limits.name_bytes &&
         path_characters(limits.member_folder + "/" + name) <= kImageMemberLimit;
}

// Whether `text` may be cut before `at`: not inside a UTF-8 sequence.
bool boundary(std::string_view text, size_t at) {
  return at == text.size() || (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
}

}  // namespace

ImageNameLimits image_name_limits(const std::string& image_folder) {
  ImageNameLimits limits;
  limits.member_folder = zip_name_prefix(image_folder);
  const UniqueFd folder(::open(image_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (folder.get() < 0) return limits;
  errno = 0;
  const long name_max = ::fpathconf(folder.get(), _PC_NAME_MAX);
  if (name_max > 0) {
    limits.name_bytes = static_cast<size_t>(name_max);
  } else if (errno == 0) {  // the file system sets no limit
    limits.name_bytes = std::numeric_limits<size_t>::max();
  }
  return limits;
}

std::string image_file_name(std::string_view subject, std::string_view kind,
                            const ImageNameLimits& limits) {
  const std::string ending = "_" + std::string(kind) + ".png";
  const std::string cleaned = without_refused(subject);
  if (cleaned == subject && fits(cleaned + ending, limits)) return cleaned + ending;
  const std::string marked = "_" + content_digest(subject).substr(0, kDigestLength) + ending;
  // The longest start of the cleaned subject that fits; none when even the
  // digest and the kind alone are too long (a work folder near the limit).
  size_t length = cleaned.size();
  while (length > 0 &&
         !(boundary(cleaned, length) && fits(cleaned.substr(0, length) + marked, limits))) {
    --length;
  }
  return cleaned.substr(0, length) + marked;
}

}  // namespace kelmotra
