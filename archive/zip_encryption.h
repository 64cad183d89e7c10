#pragma once

namespace kelmotra {

// How each file member is encrypted: the traditional PKWARE encryption that every
// common tool opens, or WinZip AES-256.
enum class ZipEncryption { TraditionalPkware, Aes256 };

}  // namespace kelmotra
