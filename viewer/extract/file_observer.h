// What an export tells a watcher about each file and folder it writes (or,
// verifying a CD, reads): where the file goes, where its enciphered bytes
// lie, its deciphered bytes in order, and how it ended.  Fixity records
// (checksum lists, bags, forensic reports) are built from this while the
// files are written, so the disc is read once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/catalogue/catalogue.h"
#include "viewer/container/sector_reader.h"  // ByteRange

namespace kelvora {

// A file entry as it begins.
struct ObservedFile {
  EntryIndex Entry = NO_ENTRY;
  // Its path as written below the export's target, pieces joined by "/"
  // (in the names' output text); empty when its name was refused.
  std::string Path;
  std::uint64_t Size = 0;
  std::string DataFile;  // the stored name of its data file
  // Where its enciphered bytes start: in the image when the CD is one
  // (InImage), else in the data file.  Located is false when the data file
  // could not be opened or is too short.
  bool Located = false;
  bool InImage = false;
  std::uint64_t Offset = 0;
};

enum class FileOutcome {
  Written,     // read whole (and, unless verifying, written whole)
  NotWritten,  // left out on purpose: a file of its name was kept
  Failed,      // not read whole or not written (reported)
};

struct FileEnd {
  FileOutcome Outcome = FileOutcome::Failed;
  // Ranges of the file that could not be read, sorted; zeros stand for
  // them in the bytes the observer was given.
  std::vector<ByteRange> Unread;
};

class FileObserver {
 public:
  virtual ~FileObserver() = default;
  // A folder made (or, verifying, visited); path as for ObservedFile.
  virtual void folder(EntryIndex entry, const std::string& path) = 0;
  // Each file: begin_file, its deciphered bytes in order (none when it was
  // not read), end_file.
  virtual void begin_file(const ObservedFile& file) = 0;
  virtual void file_bytes(const std::uint8_t* data, std::size_t size) = 0;
  virtual void end_file(const FileEnd& end) = 0;
};

// One file entry of an export as its observer sees it, begun once and ended
// once whichever way the entry leaves the engine (Failed unless finished
// otherwise).  Does nothing without an observer.
class ObservedEntry {
 public:
  ObservedEntry(FileObserver* observer, EntryIndex entry, std::uint64_t size,
                const std::string& data_file);
  ~ObservedEntry();
  ObservedEntry(const ObservedEntry&) = delete;
  ObservedEntry& operator=(const ObservedEntry&) = delete;

  // The path written, as a full path: the part after base is kept.  Only
  // with an observer (it costs a string per file).
  void set_path(const std::string& full_path, const std::string& base);
  // Where the enciphered bytes start, once the data file is open.
  void set_location(bool in_image, std::uint64_t offset);
  // Before the first byte.
  void begin();
  void finish(FileOutcome outcome);

  std::vector<ByteRange> Unread;  // filled by a copy that skips what it cannot read

 private:
  FileObserver* observer_;
  ObservedFile file_;
  bool begun_ = false;
  bool ended_ = false;
};

// A full path made relative to base, with "/" between its pieces.
std::string path_below(const std::string& full_path, const std::string& base);

}  // namespace kelvora
