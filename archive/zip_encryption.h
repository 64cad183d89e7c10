#pragma once

#include <string>

namespace kelmotra {

// How each file member is encrypted: the traditional PKWARE encryption that every
// common tool opens, or WinZip AES-256.
enum class ZipEncryption { TraditionalPkware, Aes256 };

// The encryption named by the zip_encryption setting: "pkware" or "aes256".
// Throws Failure for any other name.
ZipEncryption zip_encryption_named(const std::string& name);

}  // namespace kelmotra
