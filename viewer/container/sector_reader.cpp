#include "viewer/container/sector_reader.h"

#include <algorithm>
#include <cstring>

#include "viewer/base/file_system.h"

namespace kelvora {

void add_range(ByteRanges& ranges, ByteRange range) {
  if (range.Start >= range.End) return;
  auto at =
      std::lower_bound(ranges.begin(), ranges.end(), range,
                       [](const ByteRange& a, const ByteRange& b) { return a.End < b.Start; });
  // at: the first range that ends at or after the new one starts.
  while (at != ranges.end() && at->Start <= range.End) {
    range.Start = std::min(range.Start, at->Start);
    range.End = std::max(range.End, at->End);
    at = ranges.erase(at);
  }
  ranges.insert(at, range);
}

ByteRanges ranges_within(const ByteRanges& ranges, std::uint64_t start, std::uint64_t end) {
  ByteRanges inside;
  for (const ByteRange& r : ranges) {
    const std::uint64_t lo = std::max(r.Start, start);
    const std::uint64_t hi = std::min(r.End, end);
    if (lo < hi) inside.push_back({lo - start, hi - start});
  }
  return inside;
}

std::string ranges_text(const ByteRanges& ranges) {
  std::string text;
  for (const ByteRange& r : ranges) {
    if (!text.empty()) text += ", ";
    text += std::to_string(r.Start) + "-" + std::to_string(r.End - 1);
  }
  return text;
}

namespace {

enum class Piece { Read, Failed, Ended };

// One plain read; on a failure the number of bytes that came before it.
Piece read_piece(std::FILE* stream, std::uint64_t offset, std::uint8_t* buffer, std::size_t count,
                 std::size_t& got) {
  got = 0;
  if (!seek_to(stream, offset)) return Piece::Failed;
  got = std::fread(buffer, 1, count, stream);
  if (got == count) return Piece::Read;
  const bool failed = std::ferror(stream) != 0;
  std::clearerr(stream);
  return failed ? Piece::Failed : Piece::Ended;
}

// Reads [offset, offset + count), which touches no known hole.
SalvageResult read_known_good(std::FILE* stream, std::uint64_t offset, std::uint8_t* buffer,
                              std::size_t count, unsigned retries, ByteRanges& holes) {
  std::size_t got = 0;
  const Piece first = read_piece(stream, offset, buffer, count, got);
  if (first == Piece::Read) return SalvageResult::Done;
  if (first == Piece::Ended) return SalvageResult::ShortRead;
  // What came before the failure is good; from the sector that holds the
  // failure on, sector by sector.
  std::uint64_t at = offset + got;
  const std::uint64_t end = offset + count;
  std::uint8_t sector[DISC_SECTOR];
  // A sector right after one that stayed unreadable gets one try: a
  // scratch spans many sectors, each failed try may cost a drive seconds,
  // and a disc that fails everywhere must not take hours.  The first
  // sector of each bad run gets all its tries.
  bool after_dead = false;
  while (at < end) {
    const std::uint64_t sector_start = at - at % DISC_SECTOR;
    const std::uint64_t sector_end = std::min<std::uint64_t>(sector_start + DISC_SECTOR, end);
    // The whole sector is asked for, as a drive reads it; a sector cut by
    // the stream's end (a short last sector of a file) is taken as it is.
    bool read = false;
    const unsigned tries = after_dead ? 1 : 1 + retries;
    for (unsigned attempt = 0; attempt < tries && !read; ++attempt) {
      std::size_t n = 0;
      const Piece p = read_piece(stream, sector_start, sector, DISC_SECTOR, n);
      if (p == Piece::Read || (p == Piece::Ended && sector_start + n >= sector_end))
        read = true;
      else if (p == Piece::Ended)
        return SalvageResult::ShortRead;
    }
    std::uint8_t* into = buffer + (at - offset);
    if (read)
      std::memcpy(into, sector + (at - sector_start), sector_end - at);
    else {
      std::memset(into, 0, sector_end - at);
      add_range(holes, {at, sector_end});
    }
    after_dead = !read;
    at = sector_end;
  }
  return SalvageResult::Done;
}

}  // namespace

SalvageResult read_salvaging(std::FILE* stream, std::uint64_t offset, std::uint8_t* buffer,
                             std::size_t count, const DamagedReading& how, ByteRanges& holes) {
  const std::uint64_t end = offset + count;
  std::uint64_t at = offset;
  if (how.KnownHoles) {
    for (const ByteRange& hole : ranges_within(*how.KnownHoles, offset, end)) {
      const std::uint64_t lo = offset + hole.Start;
      const std::uint64_t hi = offset + hole.End;
      if (lo > at && read_known_good(stream, at, buffer + (at - offset), lo - at, how.Retries,
                                     holes) != SalvageResult::Done)
        return SalvageResult::ShortRead;
      std::memset(buffer + (lo - offset), 0, hi - lo);
      add_range(holes, {lo, hi});
      at = hi;
    }
  }
  if (at < end)
    return read_known_good(stream, at, buffer + (at - offset), end - at, how.Retries, holes);
  return SalvageResult::Done;
}

}  // namespace kelvora
