// Where an entry's bytes are: its data file beside the viewer file (found
// in any letter case) or inside the image the CD is read from, opened and
// moved to the entry's contents, with the checks every reader of contents
// shares (the engine, the mount, the page); each says a failure at its edge.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "viewer/base/file_system.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/container/viewer_file.h"
#include "viewer/extract/export_failure.h"

namespace kelvora {

// The viewer file's directory (ViewerPath cut at its last separator).
std::string viewer_directory(const ViewerFile& viewer);

// An entry's data file, opened for large unbuffered reads, with every
// reader's checks: no data file, a refused name, one that is missing or no
// regular file.  A file beside the viewer file is its whole stream; on a CD
// read through the viewer's Files (an image) it is the range of the image
// that holds it, opened in place.
MaybeFailure open_data_file(const ViewerFile& viewer, const CryptItem& item, FileRange& data);

// Moves an open data file, which lies at start in its stream and is length
// bytes long, to the entry's contents; fails on a data file too short for
// the entry.
MaybeFailure seek_entry(std::FILE* data, std::uint64_t start, std::int64_t length,
                        const CryptItem& item);

// Both: the entry's data file, at its contents.
MaybeFailure open_entry_data(const ViewerFile& viewer, const CryptItem& item, FilePtr& file);

// The data file the last entry was read from, kept open while the next
// entries name it too (consecutive entries mostly share one).
class OpenDataFile {
 public:
  // The entry's data file, open and at the entry's offset.
  MaybeFailure at_entry(const ViewerFile& viewer, const CryptItem& item, std::FILE*& file);
  // Closes it: its length changed under the reader, or a read failed.
  void forget() { file_.reset(); }
  // Where the open data file lies in its stream: 0 beside the viewer file,
  // its extent in an image.
  std::uint64_t start() const { return start_; }

 private:
  std::string name_;
  FilePtr file_;
  std::uint64_t start_ = 0;
  std::int64_t length_ = -1;
};

}  // namespace kelvora
