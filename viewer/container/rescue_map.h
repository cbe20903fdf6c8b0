// The mapfile GNU ddrescue writes beside the image it makes of a failing
// disc: which areas of the image were read ("+") and which were not (any
// other status: not tried, not trimmed, not scraped, bad).  The image holds
// zeros, or whatever was there before, where nothing was read; the map is
// what tells those bytes from data.
//
//   # comment lines
//   0x00120000     +       1          current position, status, pass
//   #      pos        size  status
//   0x00000000  0x00100000  +
//   0x00100000  0x00000800  -
//
// The parser is strict: the blocks must start at 0, follow each other
// without gap or overlap, and each have a size; anything else is refused
// with the line and the reason, never guessed at.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "viewer/container/sector_reader.h"

namespace kelvora {

struct RescueMap {
  std::uint64_t Extent = 0;  // the end of the last block: the image's size
  ByteRanges Holes;          // every area not marked "+"
};

// A mapfile larger than this is refused (some million blocks).
constexpr std::size_t MAX_RESCUE_MAP = 64u << 20;

// Reads a mapfile's text.  Empty on success, else why it is refused.
std::string parse_rescue_map(std::string_view text, RescueMap& map);

// Why the map does not describe an image of image_size bytes, or empty.
std::string rescue_map_mismatch(const RescueMap& map, std::uint64_t image_size);

}  // namespace kelvora
