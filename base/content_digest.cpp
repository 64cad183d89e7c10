#include "base/content_digest.h"

#include <memory>
#include <qpdf/QPDFCryptoProvider.hh>

namespace kelmotra {

std::string content_digest(std::string_view bytes) {
  // qpdf's crypto provider (GnuTLS on Debian) hashes with the processor's SHA
  // instructions where it has them: a report's graphs take a few milliseconds.
  const std::shared_ptr<QPDFCryptoImpl> sha = QPDFCryptoProvider::getImpl();
  sha->SHA2_init(256);
  sha->SHA2_update(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  sha->SHA2_finalize();
  const std::string raw = sha->SHA2_digest();
  static constexpr char kHex[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(raw.size() * 2);
  for (const char c : raw) {
    const auto byte = static_cast<unsigned char>(c);
    hex += kHex[byte >> 4];
    hex += kHex[byte & 0xF];
  }
  return hex;
}

}  // namespace kelmotra
