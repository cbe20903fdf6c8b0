/*
 * Copies and deciphers one entry's bytes from a data file that may be damaged.
 * copy_reading_damaged tries the fast copy first and falls back to copy_salvaging, which reads
 * through read_salvaging piece by piece, puts zeros in the holes and collects them as byte ranges.
 * A shared progress count keeps the two passes from reporting the same bytes twice. report_damaged
 * then reports an entry that did not read whole and adds it to the extractor's list.
 */
#include "viewer/extract/damaged_read.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "viewer/base/file_system.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/extract/engine.h"

namespace kelvora {

CopyResult copy_salvaging(const char* key, std::FILE* destination, std::FILE* source,
                          std::uint64_t source_offset, std::uint32_t count,
                          const DamagedReading& how, ByteRanges& holes,
                          const CopyObserver& progress, const ContentObserver& content) {
  if (!key) return CopyResult::NoKey;
  if (!source) return CopyResult::ShortRead;
  // The buffer belongs to the thread and outlives the call, so it grows to the piece size at most
  // once per thread.
  thread_local std::vector<std::uint8_t> buffer;
  try {
    if (buffer.size() < COPY_PIECE_SIZE) buffer.resize(COPY_PIECE_SIZE);
  } catch (const std::bad_alloc&) {
    show_error(COPY_BUFFER_NOT_ALLOCATED);
    return CopyResult::NoMemory;
  }
  const std::uint8_t key_byte = xor_all_key_byte(key);
  ByteRanges stream_holes;
  std::uint32_t remaining = count;
  std::uint64_t at = source_offset;
  while (remaining > 0) {
    // Progress is reported once per chunk of at most COPY_CHUNK_SIZE bytes, and each chunk is read
    // in pieces no larger than the buffer.
    const std::size_t chunk = std::min<std::size_t>(remaining, COPY_CHUNK_SIZE);
    for (std::size_t done = 0; done < chunk;) {
      const std::size_t piece = std::min(COPY_PIECE_SIZE, chunk - done);
      ByteRanges piece_holes;
      if (read_salvaging(source, at, buffer.data(), piece, how, piece_holes) != SalvageResult::Done)
        return CopyResult::ShortRead;
      xor_bytes(key_byte, buffer.data(), piece);
      // Nothing deciphered stands where the disc gave nothing: zeros do.
      for (const ByteRange& h : piece_holes) {
        // Holes are in stream offsets, so the piece's start is subtracted: a piece at 4096 with
        // hole [4100,4108) zeroes buffer bytes 4 to 11.
        std::memset(buffer.data() + (h.Start - at), 0, h.End - h.Start);
        add_range(stream_holes, h);
      }
      if (content) content(buffer.data(), piece);
      if (destination && std::fwrite(buffer.data(), 1, piece, destination) != piece)
        return CopyResult::WriteFailed;
      done += piece;
      at += piece;
    }
    remaining -= static_cast<std::uint32_t>(chunk);
    // An abort counts only while bytes remain; a refusal after the last chunk still ends as Done.
    if (progress && !progress(static_cast<std::uint32_t>(chunk)) && remaining > 0)
      return CopyResult::Aborted;
  }
  // Only holes inside the entry's span of the stream reach the caller's list.
  for (const ByteRange& h : ranges_within(stream_holes, source_offset, source_offset + count))
    add_range(holes, h);
  return CopyResult::Done;
}

CopyResult copy_reading_damaged(const char* key, std::FILE* destination, std::FILE* source,
                                std::uint64_t source_offset, std::uint32_t count,
                                const DamagedReading& how, ByteRanges& holes,
                                const CopyObserver& progress) {
  std::uint64_t reported = 0;
  const bool known_hole =
      how.KnownHoles &&
      !ranges_within(*how.KnownHoles, source_offset, source_offset + count).empty();
  // A known hole that touches the entry skips the fast pass and goes straight to salvaging.
  if (!known_hole) {
    const CopyResult fast =
        copy_decrypt_observed(key, destination, source, count, [&](std::uint32_t chunk) {
          reported += chunk;
          return !progress || progress(chunk);
        });
    // Any result other than a read failure, an abort included, ends the copy here.
    if (fast != CopyResult::ReadFailed) return fast;
    // The error state is cleared and the destination rewound, so salvaging rewrites the file from
    // its first byte.
    std::clearerr(source);
    if (destination && !seek_to(destination, 0)) return CopyResult::WriteFailed;
  }
  // The bytes the fast pass reported are not reported again.
  std::uint64_t again = 0;
  return copy_salvaging(
      key, destination, source, source_offset, count, how, holes, [&](std::uint32_t chunk) {
        const std::uint64_t before = again;
        again += chunk;
        // With 300 bytes reported by the fast pass, salvaged chunks of 200 report 0 and then
        // 400-300=100.
        const std::uint64_t fresh = again > reported ? again - std::max(before, reported) : 0;
        return !progress || progress(static_cast<std::uint32_t>(fresh));
      });
}

void report_damaged(Extractor& x, EntryIndex entry, const std::string& where,
                    const ByteRanges& holes, bool written) {
  const std::string ranges = ranges_text(holes);
  if (x.Options.DryRun)
    show_error(FILE_DAMAGED_TESTED, where.c_str(), ranges.c_str());
  else if (written)
    show_error(FILE_DAMAGED_SALVAGED, where.c_str(), ranges.c_str());
  else
    show_error(FILE_DAMAGED_NOT_WRITTEN, where.c_str(), ranges.c_str());
  x.Result.FilesDamaged += 1;
  x.DamagedFiles.push_back({entry, where, holes, written});
}

}  // namespace kelvora
