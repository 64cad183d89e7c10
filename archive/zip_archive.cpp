/*
 * Turns a folder listing into an encrypted zip through libzip. write_encrypted_zip queues each
 * member with add_member, and libzip reads the files and writes the archive only in zip_close. A
 * file that cannot be read may therefore surface only at the close, which is why one `failure`
 * string is shared by the member sources and read there.
 */
#include "archive/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cctype>
#include <cstring>

#include "archive/zip_handles.h"
#include "archive/zip_member_source.h"
#include "base/failure.h"

namespace kelmotra {

namespace {

void add_member(zip_t* archive, int root_fd, const ZipMember& member, const std::string& password,
                ZipEncryption encryption, const std::string& archive_path, std::string* failure) {
  // Always throws, so the code after a call to it can rely on `index` being valid and not
  // negative.
  auto fail = [&](const std::string& what) {
    throw Failure("cannot write archive " + archive_path + ": " + what + " " + member.source_path +
                  ": " + zip_strerror(archive));
  };
  zip_int64_t index = -1;
  if (member.is_folder) {
    index = zip_dir_add(archive, member.name.c_str(), ZIP_FL_ENC_GUESS);
    if (index < 0) fail("cannot add folder");
  } else {
    zip_source_t* source = member_source(archive, root_fd, member, failure);
    if (!source) fail("cannot read");
    index = zip_file_add(archive, member.name.c_str(), source, ZIP_FL_ENC_GUESS);
    if (index < 0) {
      // libzip owns the source only once zip_file_add has succeeded; until then it must be freed
      // here, and afterwards it must not be.
      zip_source_free(source);
      fail("cannot add");
    }
    if (zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index),
                                encryption_method(encryption), password.c_str()) != 0) {
      fail("cannot encrypt");
    }
    const zip_int32_t method = stored_as_is(member.name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0) {
      fail("cannot set the compression of");
    }
  }
  // Applies to folders too. ZIP_OPSYS_UNIX tells readers that the upper half holds a Unix mode.
  if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       external_attributes(member.mode)) != 0) {
    fail("cannot set the mode of");
  }
  if (zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), member.mtime, 0) != 0) {
    fail("cannot date");
  }
}

}  // namespace

// Only the name is lowered, so new suffixes must be written in lower case. "Scan.PDF" is compared
// from its fifth character and is stored; "a.jpeg" is deflated.
bool stored_as_is(const std::string& name) {
  static const char* const kCompressed[] = {".png", ".pdf", ".zip", ".gz", ".jpg"};
  for (const char* suffix : kCompressed) {
    const size_t n = std::strlen(suffix);
    // Without this, the unsigned index below would wrap for names shorter than the suffix.
    if (name.size() < n) continue;
    bool same = true;
    for (size_t i = 0; i < n; ++i) {
      same =
          same && std::tolower(static_cast<unsigned char>(name[name.size() - n + i])) == suffix[i];
    }
    if (same) return true;
  }
  return false;
}

// A file of mode 0100644 gives 0x81A40000, one of 0100444 gives 0x81240001, and a folder of 040755
// gives 0x41ED0010. A folder returns early, so it never gets the read-only bit.
zip_uint32_t external_attributes(mode_t mode) {
  constexpr zip_uint32_t kDosReadOnly = 0x01;
  constexpr zip_uint32_t kDosFolder = 0x10;
  zip_uint32_t attributes = static_cast<zip_uint32_t>(mode & 0xffff) << 16;
  if (S_ISDIR(mode)) return attributes | kDosFolder;
  return (mode & S_IWUSR) == 0 ? attributes | kDosReadOnly : attributes;
}

void write_encrypted_zip(const std::string& archive_path, const FolderListing& listing,
                         const std::string& password, ZipEncryption encryption) {
  const std::vector<ZipMember>& members = listing.members;
  // Refused before the archive is opened, so the path is not touched.
  if (password.empty()) {
    throw Failure("cannot write archive " + archive_path + ": the archive password is empty");
  }
  if (!zip_encryption_method_supported(encryption_method(encryption), 1)) {
    throw Failure("cannot write archive " + archive_path +
                  ": this libzip cannot write the chosen encryption");
  }
  Archive archive = open_archive(archive_path, ZIP_CREATE | ZIP_TRUNCATE, "cannot write archive");
  std::string failure;  // the first member that could not be read, named
  // Members are added in listing order, so member i gets index i; the later check compares names
  // by that index.
  for (const ZipMember& member : members) {
    add_member(archive.get(), listing.root.get(), member, password, encryption, archive_path,
               &failure);
  }
  // zip_close frees the archive when it succeeds; when it fails the archive is
  // still open and goes back to its handle, which discards it.
  zip_t* const closing = archive.release();
  if (zip_close(closing) != 0) {
    archive.reset(closing);
    // A named unreadable file tells more than libzip's own text, which is used only when no source
    // reported one. The handle must be back in `archive` before its error is read.
    throw Failure("cannot write archive " + archive_path + ": " +
                  (failure.empty() ? std::string(zip_strerror(archive.get())) : failure));
  }
}

}  // namespace kelmotra
