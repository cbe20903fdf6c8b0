// Slicing by sixteen: each table k gives the CRC of a byte followed by k
// zero bytes, so that sixteen bytes are folded in with sixteen look-ups and
// no dependency between them but the final exclusive-or.  (Measured in the
// engines' WebAssembly: about half again as fast as slicing by eight.)
#include "zip_crc.h"

#include <array>
#include <cstring>

namespace kelvora::web {
namespace {

constexpr std::size_t kSlices = 16;
using Tables = std::array<std::array<std::uint32_t, 256>, kSlices>;

constexpr Tables make_tables() {
  Tables t{};
  for (std::uint32_t i = 0; i < 256; ++i) {
    std::uint32_t c = i;
    for (int bit = 0; bit < 8; ++bit) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[0][i] = c;
  }
  for (std::size_t k = 1; k < kSlices; ++k)
    for (std::size_t i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
  return t;
}

constexpr Tables TABLES = make_tables();

// The four look-ups of a little-endian word whose first byte is followed
// by `after` more bytes of the step.
std::uint32_t fold(std::uint32_t word, std::size_t after) {
  return TABLES[after][word & 0xFF] ^ TABLES[after - 1][(word >> 8) & 0xFF] ^
         TABLES[after - 2][(word >> 16) & 0xFF] ^ TABLES[after - 3][word >> 24];
}

// A word of four bytes as one load: WebAssembly is little-endian, as the
// CRC's byte order is.
std::uint32_t little_endian(const std::uint8_t* bytes) {
  std::uint32_t word;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

}  // namespace

std::uint32_t zip_crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size) {
  std::uint32_t c = ~crc;
  while (size >= kSlices) {
    c = fold(c ^ little_endian(bytes), 15) ^ fold(little_endian(bytes + 4), 11) ^
        fold(little_endian(bytes + 8), 7) ^ fold(little_endian(bytes + 12), 3);
    bytes += kSlices;
    size -= kSlices;
  }
  while (size--) c = TABLES[0][(c ^ *bytes++) & 0xFF] ^ (c >> 8);
  return ~c;
}

}  // namespace kelvora::web
