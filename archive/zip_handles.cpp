/*
 * Turns libzip's C-style results into the program's own: error codes into text, a failed open into
 * a Failure, a raw handle into an owning one.
 */
#include "archive/zip_handles.h"

#include "base/failure.h"

namespace kelmotra {

std::string zip_error_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied before zip_error_fini, which may free the buffer the text lies in.
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

Archive open_archive(const std::string& path, int flags, const std::string& what) {
  int code = 0;
  zip_t* archive = zip_open(path.c_str(), flags, &code);
  if (!archive) throw Failure(what + " " + path + ": " + zip_error_text(code));
  return Archive(archive);
}

zip_uint16_t encryption_method(ZipEncryption encryption) {
  return encryption == ZipEncryption::Aes256 ? ZIP_EM_AES_256 : ZIP_EM_TRAD_PKWARE;
}

}  // namespace kelmotra
