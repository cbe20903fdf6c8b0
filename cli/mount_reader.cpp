#include "cli/mount_reader.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unordered_map>

#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/container/ciphers.h"
#include "viewer/extract/data_files.h"

namespace kelvora::cli {

MountReader::MountReader(const ViewerFile& viewer, const Catalogue& catalogue,
                         const MountTree& tree, const char* key)
    : viewer_(viewer), cat_(catalogue), tree_(tree), key_(key) {
  sources_.resize(tree.Nodes.size());
  std::unordered_map<std::string, std::uint32_t> by_name;
  std::vector<std::uint32_t> unopened_files;  // by data file
  for (MountNodeIndex n = 0; n < tree.Nodes.size(); ++n) {
    const MountNode& node = tree.Nodes[n];
    if (node.Folder || node.Entry == NO_ENTRY) continue;
    const CryptItem& item = cat_.Entries[node.Entry];
    Source& source = sources_[n];
    source.Size = item.Size;
    source.Offset = item.DataOffset;
    // An empty file reads nothing: it needs no data file.
    if (item.Size == 0) continue;
    auto [found, fresh] = by_name.try_emplace(item.DataFile, 0);
    if (fresh) {
      found->second = static_cast<std::uint32_t>(data_.size());
      auto data = std::make_unique<DataFile>();
      data->Name = item.DataFile;
      data->Item = node.Entry;
      data_.push_back(std::move(data));
      unopened_files.push_back(0);
      // A refused or missing one is said once.  In an image the data file
      // is a range of the image's stream.
      FileRange range;
      if (MaybeFailure failed = open_data_file(viewer_, item, range)) {
        report_failure(*failed, false);
      } else {
        DataFile& fresh_data = *data_.back();
        fresh_data.Usable = true;
        fresh_data.Start = range.Start;
        fresh_data.Length = static_cast<std::int64_t>(range.Length);
        const std::lock_guard<std::mutex> lock(pool_lock_);
        keep_open(found->second, std::move(range.File));
      }
    }
    source.Data = found->second;
    DataFile& data = *data_[source.Data];
    if (!data.Usable) {
      unopened_files[source.Data] += 1;
      faulty_files_ += 1;
      continue;
    }
    source.Offset = data.Start + item.DataOffset;
    // The engine's length check and its report of a data file too short.
    // Only one thread runs here: the shared stream may be moved.
    const OpenDataPtr open = open_data(source.Data);
    if (!open) {
      faulty_files_ += 1;
      continue;
    }
    if (MaybeFailure failed = seek_entry(open->File.get(), data.Start, data.Length, item)) {
      report_failure(*failed, false);
      const std::int64_t held = data.Length - static_cast<std::int64_t>(item.DataOffset);
      source.Available = static_cast<std::uint32_t>(
          std::clamp<std::int64_t>(held, 0, static_cast<std::int64_t>(item.Size)));
      faulty_files_ += 1;
    } else {
      source.Available = item.Size;
    }
  }
  for (std::uint32_t d = 0; d < data_.size(); ++d) {
    const char* name = shown_name(data_[d]->Name.c_str());
    if (unopened_files[d] == 1)
      show_error(DATA_FILE_NOT_OPENED_FOR_ONE, name, unopened_files[d]);
    else if (unopened_files[d] > 1)
      show_error(DATA_FILE_NOT_OPENED_FOR_MANY, name, unopened_files[d]);
  }
}

long MountReader::read(MountNodeIndex node, std::uint64_t offset, std::size_t size,
                       char* out) const {
  if (node >= sources_.size()) return -EIO;
  const Source& source = sources_[node];
  if (offset >= source.Size || size == 0) return 0;
  const std::size_t count =
      static_cast<std::size_t>(std::min<std::uint64_t>(size, source.Size - offset));
  if (offset + count > source.Available) return -EIO;
  const std::uint64_t at = source.Offset + offset;
  if (holes_ && !ranges_within(*holes_, at, at + count).empty()) return -EIO;
  const DataFile& data = *data_[source.Data];
  const CryptItem& item = cat_.Entries[tree_.Nodes[node].Entry];
  const OpenDataPtr open = open_data(source.Data);
  if (!open) return -EIO;
  // A read error of a disc is tried again as the tool's extract does: a
  // scratched sector often reads on the second or third try.
  unsigned retries = DEFAULT_READ_RETRIES;
  for (std::size_t done = 0; done < count;) {
    const ssize_t got = ::pread(open->Descriptor, out + done, count - done,
                                static_cast<off_t>(source.Offset + offset + done));
    if (got > 0) {
      done += static_cast<std::size_t>(got);
    } else if (got < 0 && (errno == EINTR || (errno == EIO && retries-- > 0))) {
      continue;
    } else {
      // The data file shrank or failed after it was checked.
      report_read_fault(data, item, got < 0 ? errno : 0);
      return -EIO;
    }
  }
  decrypt_at(key_, offset, out, count);
  return static_cast<long>(count);
}

MountReader::OpenDataPtr MountReader::open_data(std::uint32_t index) const {
  const std::lock_guard<std::mutex> lock(pool_lock_);
  const DataFile& data = *data_[index];
  if (data.Open) {
    pool_.splice(pool_.begin(), pool_, data.InPool);
    return data.Open;
  }
  if (data.Unopenable) return nullptr;
  // Opened as when the CD was mounted, with the same checks; gone or
  // refused since, it is said once and its reads fail.
  FileRange range;
  if (open_data_file(viewer_, cat_.Entries[data.Item], range) || range.Start != data.Start) {
    data.Unopenable = true;
    show_error(DATA_FILE_NOT_REOPENED, data.Name.c_str());
    return nullptr;
  }
  return keep_open(index, std::move(range.File));
}

MountReader::OpenDataPtr MountReader::keep_open(std::uint32_t index, FilePtr file) const {
  const DataFile& data = *data_[index];
  auto open = std::make_shared<OpenData>();
  open->Descriptor = fileno(file.get());
  open->File = std::move(file);
  data.Open = open;
  pool_.push_front(index);
  data.InPool = pool_.begin();
  // A reader still reading a closed one keeps it until its read ends.
  while (pool_.size() > MAX_OPEN_DATA_FILES) {
    data_[pool_.back()]->Open.reset();
    pool_.pop_back();
  }
  return open;
}

std::size_t MountReader::open_data_files() const {
  const std::lock_guard<std::mutex> lock(pool_lock_);
  return pool_.size();
}

void MountReader::report_read_fault(const DataFile& data, const CryptItem& item, int error) const {
  if (data.FaultReported.exchange(true)) return;
  if (error)
    show_error(DATA_FILE_READ_FAILED, data.Name.c_str(), item.Name.c_str(), std::strerror(error));
  else
    show_error(DATA_FILE_TOO_SHORT, data.Name.c_str(), item.Name.c_str());
}

}  // namespace kelvora::cli
