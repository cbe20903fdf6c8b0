#include "viewer/extract/data_files.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <system_error>

#include "viewer/base/path_text.h"
#include "viewer/extract/name_rules.h"

namespace kelvora {
namespace {

#if !defined(_WIN32)
bool iequal_ascii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char l, char r) {
           return std::toupper(static_cast<unsigned char>(l)) ==
                  std::toupper(static_cast<unsigned char>(r));
         });
}
#endif

// The path of an entry's data file in a folder: the viewer's directory and
// DataFile.  Found case-insensitively where the exact name does not exist.
std::string data_file_path(const ViewerFile& viewer, const std::string& data_file) {
  const std::string directory = viewer_directory(viewer);
  const std::string exact = join_path(directory, local_name(data_file));
  if (path_exists(exact)) return exact;
#if defined(_WIN32)
  return exact;  // the file system ignores letter case already
#else
  // CDs are often mounted with other letter case: look each piece up.
  std::string path = directory;
  for (const std::string& piece : split_path(local_name(data_file))) {
    std::string next = join_path(path, piece);
    if (!path_exists(next)) {
      for (const std::string& candidate : list_directory(path).value_or(std::vector<std::string>{}))
        if (iequal_ascii(candidate, piece)) {
          next = join_path(path, candidate);
          break;
        }
    }
    path = next;
  }
  return path;
#endif
}

}  // namespace

std::string viewer_directory(const ViewerFile& viewer) {
  const std::string& path = viewer.ViewerPath;
  const std::size_t cut = last_separator(path);
  if (cut == std::string::npos) return ".";
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

MaybeFailure open_data_file(const ViewerFile& viewer, const CryptItem& item, FileRange& data) {
  data = {};
  auto failed = [&item](FailedStep step, std::string subject = {}, std::string reason = {}) {
    return ExportFailure{step, std::move(subject), item.Name, {}, std::move(reason)};
  };
  if (item.DataFile.empty()) return failed(FailedStep::NoDataFile);
  if (const char* reason = unsafe_name_reason(item.DataFile))
    return failed(FailedStep::DataFileRefused, item.DataFile, reason);
  if (viewer.Files) {
    // In an image the reason is the image's (a file in several extents,
    // one past the image's end): said, as no other tool can tell it.
    std::string why;
    data = viewer.Files->open(local_name(item.DataFile), &why);
    if (!data)
      return failed(FailedStep::DataFileNotInImage, viewer.Files->shown_name(item.DataFile), why);
  } else {
    const std::string path = data_file_path(viewer, item.DataFile);
    std::string why;
    if (!is_regular_file(path)) {
      why = path_exists(path) ? "it is no regular file" : std::generic_category().message(ENOENT);
    } else {
      errno = 0;
      data.File = open_file(path, "rb");
      if (!data) why = std::generic_category().message(errno);
    }
    const std::int64_t length = data ? file_length(data.File.get()) : -1;
    if (data && length < 0) {
      why = std::generic_category().message(errno);
      data.File.reset();
    }
    data.Length = static_cast<std::uint64_t>(length);
    if (!data) return failed(FailedStep::DataFileNotOpened, item.DataFile, why);
  }
  if (!data) return failed(FailedStep::DataFileNotOpened, item.DataFile);
  // Reads are of large pieces: the stream's own small buffer would only
  // split them into more system calls.
  std::setvbuf(data.File.get(), nullptr, _IONBF, 0);
  return std::nullopt;
}

MaybeFailure seek_entry(std::FILE* data, std::uint64_t start, std::int64_t length,
                        const CryptItem& item) {
  // A data file too short for the entry fails before anything is made.
  if (length < 0 ||
      static_cast<std::uint64_t>(item.DataOffset) + item.Size > static_cast<std::uint64_t>(length))
    return ExportFailure{FailedStep::DataFileTooShort, item.DataFile, item.Name, {}, {}};
  if (!seek_to(data, start + item.DataOffset))
    return ExportFailure{FailedStep::DataFileNotOpened, item.DataFile, item.Name, {}, {}};
  return std::nullopt;
}

MaybeFailure open_entry_data(const ViewerFile& viewer, const CryptItem& item, FilePtr& file) {
  FileRange data;
  if (MaybeFailure failed = open_data_file(viewer, item, data)) return failed;
  if (MaybeFailure failed =
          seek_entry(data.File.get(), data.Start, static_cast<std::int64_t>(data.Length), item))
    return failed;
  file = std::move(data.File);
  return std::nullopt;
}

MaybeFailure OpenDataFile::at_entry(const ViewerFile& viewer, const CryptItem& item,
                                    std::FILE*& file) {
  file = nullptr;
  if (!file_ || name_ != item.DataFile) {
    FileRange data;
    MaybeFailure failed = open_data_file(viewer, item, data);
    file_ = std::move(data.File);
    if (failed) return failed;
    start_ = data.Start;
    length_ = static_cast<std::int64_t>(data.Length);
    name_ = item.DataFile;
  }
  if (MaybeFailure failed = seek_entry(file_.get(), start_, length_, item)) {
    file_.reset();
    return failed;
  }
  file = file_.get();
  return std::nullopt;
}

}  // namespace kelvora
