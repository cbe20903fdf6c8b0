// ISO 9660 images read where they lie: the volume descriptors, the
// directories and the files' extents, with Rock Ridge names (the NM entries
// of the primary tree) where the image has them, else the Joliet tree's
// names (UCS-2, big-endian), else the primary names without their ";1".
// Every file opens as a byte range of the image (CdFiles), so a CD given as
// an image is read as fast as its folder and nothing is copied out.
//
// What the reader refuses, each with its reason: an image without an ISO
// 9660 file system (a UDF-only image among them), logical blocks of other
// than 2048 bytes, files recorded in several extents (4 GiB or more) or
// interleaved, extents and directories that reach past the end of the
// image, directories larger than MAX_ISO_DIRECTORY, a path that runs round
// a loop of directories.  Names that cannot be a file name (empty, "." or
// "..", or holding "/", "\" or a zero byte) are left out of every listing
// and are never found.  Files that share bytes with each other are read as
// they are: nothing is ever written to an image.
//
// Each directory is read and parsed once: its entries are kept, with an
// index by name, in a cache bounded by the memory it holds (MAX_ISO_CACHED;
// beyond that the least recently used directory goes), so that
// looking up the data files of a large directory one after the other costs
// one read of it, not one per lookup.  The cache is the only state that
// changes after load, under a lock: one image may be read by several
// threads at once.
//
// Rock Ridge names are at most MAX_ROCK_RIDGE_NAME bytes once their pieces
// are joined; a longer one is a damaged NM, and the record keeps its
// primary name.  Each continuation area (CE) is followed at most once per
// record, and at most a few per record, so that no area shared by many
// records or pointing back at itself costs more than its own bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "viewer/container/cd_files.h"

namespace kelvora {

constexpr std::uint64_t ISO_SECTOR = 2048;
// A directory's recorded length is read whole; larger ones are refused
// (32 MiB holds some 300,000 names).
constexpr std::uint64_t MAX_ISO_DIRECTORY = 32ull << 20;
// Paths deeper than this are refused; the deepest Rock Ridge trees of real
// discs are far shallower.
constexpr std::size_t MAX_ISO_DEPTH = 255;
// The longest name a file system of the systems that write Rock Ridge
// takes (NAME_MAX): no real image holds a longer one.
constexpr std::size_t MAX_ROCK_RIDGE_NAME = 255;
// The memory the kept directories may take: several of the largest the
// reader takes (MAX_ISO_DIRECTORY of the shortest records is some 50 MiB
// of entries; long Rock Ridge names from shared continuation areas, some
// 160 MiB).
constexpr std::uint64_t MAX_ISO_CACHED = 256ull << 20;

// Which names the image's directories are read with.
enum class IsoNames { RockRidge, Joliet, Primary };

enum class IsoKind { File, Directory, Other };  // Other: a link, a device, ...

struct IsoEntry {
  std::string Name;  // UTF-8 for Joliet names; bytes as recorded otherwise
  IsoKind Kind = IsoKind::File;
  std::uint64_t Start = 0;   // byte offset of the contents in the image
  std::uint64_t Length = 0;  // their length in bytes
  // Why the contents cannot be read (several extents, interleaved, past the
  // end of the image), or empty.
  std::string Refusal;
};

// True when the file at path is a disc image, to be read as an IsoImage
// rather than as a viewer file: its first volume descriptor says CD001
// (ISO 9660) or begins UDF's recognition sequence (which load then names).
bool is_disc_image(const std::string& path);

class IsoImage final : public CdFiles {
 public:
  // Reads the volume descriptors of the image at path and chooses its
  // names.  Empty on success, else why the image cannot be read.
  std::string load(const std::string& path);

  const std::string& path() const { return path_; }
  std::uint64_t size() const { return size_; }
  IsoNames names() const { return names_; }

  // The entries of the directory at path ("" is the root), in recorded
  // order.  Nothing, with the reason in why, when the path is no directory
  // of the image or the directory is damaged.
  std::optional<std::vector<IsoEntry>> list(const std::string& folder,
                                            std::string* why = nullptr) const;
  // Calls visit with each entry of the directory at path, in recorded
  // order, without holding them all at once; false, with the reason in
  // why, where list gives nothing.
  bool each_entry(const std::string& folder, const std::function<void(const IsoEntry&)>& visit,
                  std::string* why = nullptr) const;
  // The entry at path; nothing, with the reason in why, when there is none.
  std::optional<IsoEntry> find(const std::string& path, std::string* why = nullptr) const;
  // A file entry's contents as a range of the image.
  FileRange open_entry(const IsoEntry& entry, std::string* why = nullptr) const;

  FileRange open(const std::string& path, std::string* why = nullptr) const override;
  std::string shown_name(const std::string& path) const override;

 private:
  struct Directory {
    std::uint64_t Start = 0;
    std::uint64_t Length = 0;
    auto operator<=>(const Directory&) const = default;
  };
  // One directory's entries as kept: compact, the names in one string, and
  // indexes by name (exact, then ASCII case folded), each in recorded order
  // among equal names.
  struct Slot {
    std::uint64_t Start = 0;
    std::uint32_t Length = 0;
    std::uint32_t NameAt = 0;
    std::uint16_t NameSize = 0;
    IsoKind Kind = IsoKind::File;
    std::uint8_t Refusal = 0;  // 0: none, else an index into the reasons
  };
  struct Listing {
    std::vector<Slot> Slots;
    std::string Names;
    std::vector<std::uint32_t> ByName;
    std::vector<std::uint32_t> ByFolded;
    std::string_view name(const Slot& s) const { return {Names.data() + s.NameAt, s.NameSize}; }
    IsoEntry entry(const Slot& s) const;
    // The slot named piece: the exact name, else the same letters in
    // another case; the first recorded of either.
    const Slot* match(const std::string& piece) const;
    std::uint64_t memory() const {
      return Slots.size() * sizeof(Slot) + Names.size() +
             (ByName.size() + ByFolded.size()) * sizeof(std::uint32_t);
    }
  };
  using ListingPtr = std::shared_ptr<const Listing>;

  // The directory's entries, from the cache or read now; the image is
  // opened (into opened, image then pointing at it) only when a directory
  // must be read, so that a lookup in kept directories opens nothing.
  ListingPtr directory(std::FILE*& image, FilePtr& opened, const Directory& dir,
                       std::string& why) const;
  ListingPtr read_directory(std::FILE* image, const Directory& dir, std::string& why) const;
  // The directory at the end of the pieces, every step checked.
  std::optional<Directory> walk(std::FILE*& image, FilePtr& opened,
                                const std::vector<std::string>& pieces, std::string& why) const;

  std::string path_;
  std::uint64_t size_ = 0;
  IsoNames names_ = IsoNames::Primary;
  Directory root_;
  std::size_t susp_skip_ = 0;  // bytes before each record's Rock Ridge entries

  mutable std::mutex cache_lock_;
  mutable std::list<Directory> cache_order_;  // most recently used first
  mutable std::map<Directory, std::pair<ListingPtr, std::list<Directory>::iterator>> cache_;
  mutable std::uint64_t cache_memory_ = 0;
};

}  // namespace kelvora
