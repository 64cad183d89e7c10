/*
 * Runs the cipher in two ways: decipher recovers unknown plain bytes, while matches tests
 * enciphered bytes against known ones. Both make a stream byte from the third key and then feed
 * the plain byte into all three, so an object is a position in one stream. Calls must follow the
 * data in order, header first, with nothing skipped or repeated.
 */
#include "archive/pkware_cipher.h"

#include <array>

namespace kelmotra {
namespace {

// The CRC-32 table of the zip format (reflected polynomial 0xEDB88320), one step
// of which updates a key by one byte.
constexpr std::array<std::uint32_t, 256> make_crc_table() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t n = 0; n < 256; ++n) {
    std::uint32_t c = n;
    // For n = 128, seven shifts leave 1, and the eighth sees the low bit set and yields
    // 0xEDB88320.
    for (int k = 0; k < 8; ++k) c = (c & 1U) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
    table[n] = c;
  }
  return table;
}

constexpr std::array<std::uint32_t, 256> kCrcTable = make_crc_table();

// A bare step without the inversions zlib's crc32 applies before and after, so the two are not
// interchangeable.
constexpr std::uint32_t crc_step(std::uint32_t crc, std::uint8_t byte) {
  return kCrcTable[(crc ^ byte) & 0xffU] ^ (crc >> 8);
}

}  // namespace

PkwareCipher::PkwareCipher(std::string_view password)
    : key0_(0x12345678U), key1_(0x23456789U), key2_(0x34567890U) {
  for (const char c : password) update(static_cast<std::uint8_t>(c));
}

PkwareCipher::~PkwareCipher() {
  // The keys stand for the password: not left behind in freed memory.
  for (std::uint32_t* key : {&key0_, &key1_, &key2_})
    *static_cast<volatile std::uint32_t*>(key) = 0;
}

// The order is fixed: key1_ takes the new key0_, and key2_ the top byte of the new key1_. The
// arithmetic relies on wrapping at 32 bits.
void PkwareCipher::update(std::uint8_t plain) {
  key0_ = crc_step(key0_, plain);
  key1_ = (key1_ + (key0_ & 0xffU)) * 134775813U + 1U;
  key2_ = crc_step(key2_, static_cast<std::uint8_t>(key1_ >> 24));
}

void PkwareCipher::decipher(std::uint8_t* data, std::size_t size) {
  // Local copies, because a byte pointer may alias the members and would force them to be reloaded
  // and stored on each round.
  std::uint32_t k0 = key0_;
  std::uint32_t k1 = key1_;
  std::uint32_t k2 = key2_;
  for (std::size_t i = 0; i < size; ++i) {
    // With k2 = 0x34567890, t is 0x7892, t * (t ^ 1) ends in 0xABD6, and the stream byte is 0xAB.
    // The product of two 16-bit values cannot overflow.
    const std::uint32_t t = (k2 & 0xffffU) | 2U;
    const auto plain =
        static_cast<std::uint8_t>(data[i] ^ static_cast<std::uint8_t>((t * (t ^ 1U)) >> 8));
    data[i] = plain;
    k0 = crc_step(k0, plain);
    k1 = (k1 + (k0 & 0xffU)) * 134775813U + 1U;
    k2 = crc_step(k2, static_cast<std::uint8_t>(k1 >> 24));
  }
  key0_ = k0;
  key1_ = k1;
  key2_ = k2;
}

bool PkwareCipher::matches(const std::uint8_t* enciphered, const std::uint8_t* plain,
                           std::size_t size) {
  std::uint32_t k0 = key0_;
  std::uint32_t k1 = key1_;
  std::uint32_t k2 = key2_;
  std::uint8_t differ = 0;
  for (std::size_t i = 0; i < size; ++i) {
    const std::uint32_t t = (k2 & 0xffffU) | 2U;
    // Differences pile up without an early exit, so the keys advance by `size` bytes even on a
    // mismatch. A size of 0 matches.
    differ |= static_cast<std::uint8_t>(enciphered[i] ^ plain[i] ^
                                        static_cast<std::uint8_t>((t * (t ^ 1U)) >> 8));
    k0 = crc_step(k0, plain[i]);
    k1 = (k1 + (k0 & 0xffU)) * 134775813U + 1U;
    k2 = crc_step(k2, static_cast<std::uint8_t>(k1 >> 24));
  }
  key0_ = k0;
  key1_ = k1;
  key2_ = k2;
  return differ == 0;
}

}  // namespace kelmotra
