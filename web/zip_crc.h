// The CRC-32 of a .zip entry (the reflected polynomial 0xEDB88320, as the
// .zip format stores it), computed sixteen bytes a step from sixteen tables.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kelvora::web {

// The CRC of bytes following an earlier CRC (0 before the first byte).
std::uint32_t zip_crc32(std::uint32_t crc, const std::uint8_t* bytes, std::size_t size);

}  // namespace kelvora::web
