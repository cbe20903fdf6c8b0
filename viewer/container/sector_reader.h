// Reading a disc that may be damaged: a read that fails is tried again
// sector by sector, each sector a bounded number of times, and what never
// reads is given back as zero bytes and named as a hole, so that everything
// readable is kept and nothing unreadable passes as data.  Holes that are
// known beforehand (a rescue map of an image) are never read at all.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelvora {

// A run of bytes [Start, End).
struct ByteRange {
  std::uint64_t Start = 0;
  std::uint64_t End = 0;

  bool operator==(const ByteRange&) const = default;
};

// Sorted, disjoint, none empty.
using ByteRanges = std::vector<ByteRange>;

// Adds a range to sorted disjoint ranges, merging what touches it.
void add_range(ByteRanges& ranges, ByteRange range);

// The parts of ranges inside [start, end), moved by -start (offsets of a
// file that lies at start).
ByteRanges ranges_within(const ByteRanges& ranges, std::uint64_t start, std::uint64_t end);

// "2048-4095, 10000-10239": each range with its first and last byte.
std::string ranges_text(const ByteRanges& ranges);

// Sectors of a CD: the unit a drive reads and fails in.
constexpr std::size_t DISC_SECTOR = 2048;
// Tries after the first sector-by-sector read of each sector that fails
// (a failed read of a whole piece comes before them); a scratched sector
// often reads on the second or third pass, a dead one never, and a drive
// may spend seconds on each try.
constexpr unsigned DEFAULT_READ_RETRIES = 3;

struct DamagedReading {
  unsigned Retries = DEFAULT_READ_RETRIES;
  // Bytes of the stream known to hold nothing (a rescue map's areas not
  // rescued), in the stream's offsets; null for none.
  const ByteRanges* KnownHoles = nullptr;
};

enum class SalvageResult {
  Done,       // all count bytes given, read or zero in a hole
  ShortRead,  // the stream ended before count bytes
};

// Reads count bytes of the stream at offset into buffer.  A failed read is
// read again sector by sector (sectors aligned on the stream's offset 0,
// which a disc's files are), each sector up to 1 + Retries times (once
// right after a sector that stayed unreadable); the bytes
// of sectors that never read, and of known holes, are zero in the buffer
// and added to holes (stream offsets).
SalvageResult read_salvaging(std::FILE* stream, std::uint64_t offset, std::uint8_t* buffer,
                             std::size_t count, const DamagedReading& how, ByteRanges& holes);

}  // namespace kelvora
