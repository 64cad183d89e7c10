#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelmotra {

// The traditional PKWARE stream cipher of zip members, for reading: three keys
// set up from the password, then each byte deciphered and fed back into them.
// Each step is a table look-up (libzip's own loop calls zlib for every byte, which
// makes it several times slower on large members).
class PkwareDecipher {
 public:
  // The keys as `password` sets them up. They stand for the password, so they are
  // not copied, and are cleared when dropped.
  explicit PkwareDecipher(std::string_view password);
  ~PkwareDecipher();
  PkwareDecipher(const PkwareDecipher&) = delete;
  PkwareDecipher& operator=(const PkwareDecipher&) = delete;

  // Deciphers `size` bytes at `data` in place, continuing the stream.
  void decipher(std::uint8_t* data, std::size_t size);

 private:
  void update(std::uint8_t plain);

  std::uint32_t key0_;
  std::uint32_t key1_;
  std::uint32_t key2_;
};

// The length of the enciphered header before each member's data; its last byte,
// deciphered, is the check byte (the high byte of the member's CRC or of its DOS
// modification time).
constexpr std::size_t kPkwareHeaderSize = 12;

}  // namespace kelmotra
