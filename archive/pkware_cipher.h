#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kelmotra {

// The traditional PKWARE stream cipher of zip members, for checking them: three
// keys set up from the password, then fed each plain byte in turn; each byte is
// enciphered with a byte made from the keys before it. Each step is a table
// look-up (libzip's own loop calls zlib for every byte).
class PkwareCipher {
 public:
  // The keys as `password` sets them up. They stand for the password, so they are
  // not copied, and are cleared when dropped.
  explicit PkwareCipher(std::string_view password);
  ~PkwareCipher();
  PkwareCipher(const PkwareCipher&) = delete;
  PkwareCipher& operator=(const PkwareCipher&) = delete;

  // Deciphers `size` bytes at `data` in place, continuing the stream. Each byte
  // waits for the one before it (about 10 ns a byte).
  void decipher(std::uint8_t* data, std::size_t size);

  // Whether the `size` bytes at `enciphered` are the bytes at `plain` enciphered,
  // continuing the stream with `plain`: then deciphering them gives `plain`. The
  // keys need only the known plain bytes, so the steps overlap (about 2.5 ns a
  // byte).
  bool matches(const std::uint8_t* enciphered, const std::uint8_t* plain, std::size_t size);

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
