#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kelmotra {

// The longest path, in characters, an image may have inside the archive, so the
// archive unpacks below Windows' 260-character path limit with room to spare.
inline constexpr size_t kImageMemberLimit = 250;

// Where an image's name must fit: the image folder's name in the archive and the
// longest file name its file system takes.
struct ImageNameLimits {
  std::string member_folder;  // "opt/Corvanel/kelmotra/images", as the archive names it
  size_t name_bytes = 255;    // fpathconf(_PC_NAME_MAX) of the image folder
};

// The limits of the image folder `image_folder`: its archive name (leading "/"
// dropped, as the archive names its members) and the file system's name limit
// in it; 255 bytes when the folder cannot be opened, no limit when it sets none.
ImageNameLimits image_name_limits(const std::string& image_folder);

// The file name of the image showing `kind` ("ps_rss") for `subject` (a process,
// an interface, a disk folder): "{subject}_{kind}.png" when that name holds no
// character Windows refuses and fits `limits`. Otherwise the subject's refused
// characters (<>:"\|?*, C0 controls and DEL, and a trailing run of dots and
// blanks) become "_", the subject is cut at a UTF-8 boundary until the member's
// path ({member_folder}/{name}) has at most kImageMemberLimit characters (UTF-16
// units when the path is UTF-8, else bytes) and the name at most name_bytes
// bytes, and "_" and the first 8 hex digits of the original subject's SHA-256
// go before "_{kind}.png": the same name run after run, a different one for
// every subject.
std::string image_file_name(std::string_view subject, std::string_view kind,
                            const ImageNameLimits& limits);

}  // namespace kelmotra
