// Slicing by eight: each table k gives the CRC of a byte followed by k zero
// bytes, so that eight bytes are folded in with eight look-ups and no
// dependency between them but the final exclusive-or.
#include "zip_crc.h"

#include <array>

namespace kelvora::web {
namespace {

using Tables = std::array<std::array<std::uint32_t, 256>, 8>;

constexpr Tables make_tables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < 8; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Tables TABLES = make_tables();

}  // namespace

std::uint32_t zip_crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t c = ~crc;
  while (size >= 8) {
    const std::uint32_t low = c ^ (static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
                                   static_cast<std::uint32_t>(bytes[2]) << 16 |
                                   static_cast<std::uint32_t>(bytes[3]) << 24);
    c = TABLES[7][low & 0xFF] ^ TABLES[6][(low >> 8) & 0xFF] ^ TABLES[5][(low >> 16) & 0xFF] ^
        TABLES[4][low >> 24] ^ TABLES[3][bytes[4]] ^ TABLES[2][bytes[5]] ^ TABLES[1][bytes[6]] ^
        TABLES[0][bytes[7]];
    bytes += 8;
    size -= 8;
  }
  while (size--) c = TABLES[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace kelvora::web
