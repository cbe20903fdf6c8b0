// The reads of a mounted CD: any piece of any file, deciphered, from data
// files that are checked when the CD is mounted and then opened as reads
// need them.  At most MAX_OPEN_DATA_FILES stay open at once (the least
// recently read is closed first), so that a CD of thousands of data files
// mounts and reads under the usual limit of open files; an open data file
// is shared by every reading thread (each read is one positioned read,
// which leaves no shared position to race on).  A file whose data file is
// missing or too short is reported once, when the CD is mounted; one that
// cannot be opened again later is reported once, when a read first needs
// it.  Reads that reach bytes that are not there fail with EIO rather than
// showing other bytes.  POSIX only, like the mount itself.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "cli/mount_tree.h"
#include "viewer/base/file_system.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/container/sector_reader.h"
#include "viewer/container/viewer_file.h"

namespace kelvora::cli {

// Data files kept open at once: far below the usual limit of 1,024
// descriptors, and more than a program reading a folder's files in turn
// needs.
constexpr std::size_t MAX_OPEN_DATA_FILES = 64;

class MountReader {
 public:
  // Checks the data file of every file in the tree, with the engine's
  // checks and reports (a refused or missing data file, one too short for
  // an entry), keeping at most MAX_OPEN_DATA_FILES of them open.  The
  // catalogue, viewer file and key must outlive the reader.
  MountReader(const ViewerFile& viewer, const Catalogue& catalogue, const MountTree& tree,
              const char* key);

  // Reads and deciphers up to size bytes of a file node from offset into
  // out.  Returns the bytes given (fewer at the end of the file, 0 from
  // there on), or -EIO when the data file cannot give them all.  Safe to
  // call from many threads at once.
  long read(MountNodeIndex node, std::uint64_t offset, std::size_t size, char* out) const;

  // The files whose contents cannot all be read.
  std::uint32_t faulty_files() const { return faulty_files_; }
  // The data files open now.
  std::size_t open_data_files() const;

  // Bytes of the image that hold nothing (a ddrescue map's holes, image
  // offsets): a read that reaches one fails with EIO.  Must outlive the
  // reader.
  void set_holes(const ByteRanges* holes) { holes_ = holes; }

 private:
  struct OpenData {
    FilePtr File;
    int Descriptor = -1;
  };
  using OpenDataPtr = std::shared_ptr<const OpenData>;
  struct DataFile {
    std::string Name;            // as the catalogue stores it
    EntryIndex Item = NO_ENTRY;  // the first entry read from it, to open it by
    bool Usable = false;         // it opened when the CD was mounted
    std::uint64_t Start = 0;     // of the data file in its stream (an image)
    std::int64_t Length = -1;
    mutable std::atomic<bool> FaultReported{false};
    // Under pool_lock_: open now (kept by readers while they read), its
    // place among the open ones, and whether opening it again failed.
    mutable OpenDataPtr Open;
    mutable std::list<std::uint32_t>::iterator InPool;
    mutable bool Unopenable = false;
  };
  static constexpr std::uint32_t NO_DATA = UINT32_MAX;
  struct Source {
    std::uint32_t Data = NO_DATA;  // index into data_
    std::uint64_t Offset = 0;      // of the contents in the data file's stream
    std::uint32_t Size = 0;
    std::uint32_t Available = 0;  // bytes of the contents the data file holds
  };

  // The data file open, from the pool or opened now; null after the
  // report once it cannot be opened.
  OpenDataPtr open_data(std::uint32_t index) const;
  // Keeps a data file open, closing the least recently read beyond the
  // bound.  Under pool_lock_.
  OpenDataPtr keep_open(std::uint32_t index, FilePtr file) const;
  // Once per data file: a read failed (error, an errno value) or found the
  // file shorter than when it was checked (error 0).
  void report_read_fault(const DataFile& data, const CryptItem& item, int error) const;

  const ViewerFile& viewer_;
  const Catalogue& cat_;
  const MountTree& tree_;
  const char* key_;
  std::vector<std::unique_ptr<DataFile>> data_;
  std::vector<Source> sources_;  // by node
  std::uint32_t faulty_files_ = 0;
  mutable std::mutex pool_lock_;
  mutable std::list<std::uint32_t> pool_;  // open data files, most recently read first
  const ByteRanges* holes_ = nullptr;
};

}  // namespace kelvora::cli
