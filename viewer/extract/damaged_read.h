// The copy of one file entry from a disc that may be damaged (the tool's
// extract, test and the like; the viewer's Export keeps its own copy, where
// a read error is a box and the file is skipped).  Reads go through the
// sector reader: retried sector by sector, holes known from a rescue map
// never read.  What the disc gives is deciphered; where it gives nothing
// the copy holds zero bytes, and the file's holes are handed back as byte
// ranges of the file, so that the caller decides: drop the file, or keep
// it whole in length and say where it is empty.
#pragma once

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "viewer/catalogue/catalogue.h"
#include "viewer/container/ciphers.h"
#include "viewer/container/sector_reader.h"

namespace kelvora {

struct Extractor;

// A file that did not read whole.
struct DamagedFile {
  EntryIndex Entry = NO_ENTRY;
  std::string Where;     // its place below the target as messages name it
  ByteRanges Holes;      // [Start, End) within the file, sorted
  bool Written = false;  // salvaged: written with zeros in the holes
};

// Receives a file's deciphered bytes in order, zeros in its holes, as the
// copy makes them (a digest, a fixity record).
using ContentObserver = std::function<void(const std::uint8_t* bytes, std::size_t count)>;

// Copies count bytes of the source stream from source_offset into the
// destination (null: read and discard), deciphered with the key.  The
// file's holes, in the file's offsets, are added to holes.  progress is
// called after each chunk as in copy_decrypt_observed.
CopyResult copy_salvaging(const char* key, std::FILE* destination, std::FILE* source,
                          std::uint64_t source_offset, std::uint32_t count,
                          const DamagedReading& how, ByteRanges& holes,
                          const CopyObserver& progress, const ContentObserver& content = {});

// The copy of one entry from a disc that may be damaged: first at full
// speed (copy_decrypt_observed, inside the kernel where it can), and only
// when a read fails, or a known hole touches the entry, sector by sector
// with copy_salvaging from the entry's start again (the destination is
// rewritten from its start; progress is not counted twice).  source must
// be at source_offset.
CopyResult copy_reading_damaged(const char* key, std::FILE* destination, std::FILE* source,
                                std::uint64_t source_offset, std::uint32_t count,
                                const DamagedReading& how, ByteRanges& holes,
                                const CopyObserver& progress);

// Says that an entry did not read whole and keeps it in the export's list:
// dropped (written false) or salvaged.
void report_damaged(Extractor& x, EntryIndex entry, const std::string& where,
                    const ByteRanges& holes, bool written);

}  // namespace kelvora
