#include "archive/zip_archive.h"

#include <sys/stat.h>
#include <zip.h>

#include <cctype>
#include <cstring>
#include <memory>

#include "archive/zip_member_source.h"
#include "base/failure.h"

namespace kelmotra {
namespace {

zip_uint16_t method_of(ZipEncryption encryption) {
  return encryption == ZipEncryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
}

std::string open_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

struct ArchiveDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using Archive = std::unique_ptr<zip_t, ArchiveDiscard>;

struct MemberClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
// A member opened for reading, closed when dropped.
using MemberFile = std::unique_ptr<zip_file_t, MemberClose>;

Archive open_archive(const std::string& path, int flags, const std::string& what) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (!archive) throw Failure(what + " " + path + ": " + open_error_text(code));
  return Archive(archive);
}

void add_member(zip_t* archive, int root_fd, const ZipMember& member, const std::string& password,
                ZipEncryption encryption, const std::string& archive_path, std::string* failure) {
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
      zip_source_free(source);
      fail("cannot add");
    }
    if (zip_file_set_encryption(archive, static_cast<zip_uint64_t>(index), method_of(encryption),
                                password.c_str()) != 0) {
      fail("cannot encrypt");
    }
    const zip_int32_t method = stored_as_is(member.name) ? ZIP_CM_STORE : ZIP_CM_DEFLATE;
    if (zip_set_file_compression(archive, static_cast<zip_uint64_t>(index), method, 0) != 0) {
      fail("cannot set the compression of");
    }
  }
  if (zip_file_set_external_attributes(archive, static_cast<zip_uint64_t>(index), 0, ZIP_OPSYS_UNIX,
                                       external_attributes(member.mode)) != 0) {
    fail("cannot set the mode of");
  }
  if (zip_file_set_mtime(archive, static_cast<zip_uint64_t>(index), member.mtime, 0) != 0) {
    fail("cannot date");
  }
}

}  // namespace

ZipEncryption zip_encryption_named(const std::string& name) {
  if (name == "pkware") return ZipEncryption::TraditionalPkware;
  if (name == "aes256") return ZipEncryption::Aes256;
  throw Failure("unknown archive encryption \"" + name + "\" (use \"pkware\" or \"aes256\")");
}

bool stored_as_is(const std::string& name) {
  static const char* const kCompressed[] = {".png", ".pdf", ".zip", ".gz", ".jpg"};
  for (const char* suffix : kCompressed) {
    const size_t n = std::strlen(suffix);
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
  if (password.empty()) {
    throw Failure("cannot write archive " + archive_path + ": the archive password is empty");
  }
  if (!zip_encryption_method_supported(method_of(encryption), 1)) {
    throw Failure("cannot write archive " + archive_path +
                  ": this libzip cannot write the chosen encryption");
  }
  Archive archive = open_archive(archive_path, ZIP_CREATE | ZIP_TRUNCATE, "cannot write archive");
  std::string failure;  // the first member that could not be read, named
  for (const ZipMember& member : members) {
    add_member(archive.get(), listing.root.get(), member, password, encryption, archive_path,
               &failure);
  }
  // zip_close frees the archive when it succeeds; when it fails the archive is
  // still open and goes back to its handle, which discards it.
  zip_t* const closing = archive.release();
  if (zip_close(closing) != 0) {
    archive.reset(closing);
    throw Failure("cannot write archive " + archive_path + ": " +
                  (failure.empty() ? std::string(zip_strerror(archive.get())) : failure));
  }
}

void verify_encrypted_zip(const std::string& archive_path, const std::vector<ZipMember>& members,
                          const std::string& password, ZipEncryption encryption) {
  const std::string what = "archive " + archive_path + " failed its check";
  Archive archive = open_archive(archive_path, ZIP_RDONLY | ZIP_CHECKCONS, what + ": cannot open");
  if (zip_set_default_password(archive.get(), password.c_str()) != 0) {
    throw Failure(what + ": " + zip_strerror(archive.get()));
  }
  zip_int64_t count = zip_get_num_entries(archive.get(), 0);
  if (count < 0 || static_cast<size_t>(count) != members.size()) {
    throw Failure(what + ": it holds " + std::to_string(count) + " members instead of " +
                  std::to_string(members.size()));
  }
  std::vector<char> buffer(1 << 16);
  for (zip_uint64_t i = 0; i < members.size(); ++i) {
    const ZipMember& member = members[i];
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(archive.get(), i, ZIP_FL_ENC_RAW, &st) != 0) {
      throw Failure(what + ": " + member.name + ": " + zip_strerror(archive.get()));
    }
    if (member.name != st.name) {
      throw Failure(what + ": member " + std::to_string(i) + " is " + st.name + " instead of " +
                    member.name);
    }
    if (!member.is_folder && st.encryption_method != method_of(encryption)) {
      throw Failure(what + ": " + member.name + " is not encrypted as asked");
    }
    MemberFile file(zip_fopen_index(archive.get(), i, 0));
    if (!file) throw Failure(what + ": " + member.name + ": " + zip_strerror(archive.get()));
    zip_uint64_t total = 0;
    for (;;) {
      zip_int64_t n = zip_fread(file.get(), buffer.data(), buffer.size());
      if (n < 0) throw Failure(what + ": " + member.name + ": " + zip_file_strerror(file.get()));
      if (n == 0) break;
      total += static_cast<zip_uint64_t>(n);
    }
    int closed = zip_fclose(file.release());  // closed here for the error it may report
    if (closed != 0) throw Failure(what + ": " + member.name + ": " + open_error_text(closed));
    if (total != st.size) {
      throw Failure(what + ": " + member.name + " reads back " + std::to_string(total) +
                    " bytes instead of " + std::to_string(st.size));
    }
  }
}

}  // namespace kelmotra
