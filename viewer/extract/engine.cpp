#include "viewer/extract/engine.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <memory>
#include <optional>

#include "viewer/base/file_system.h"
#include "viewer/base/path_text.h"
#include "viewer/container/ciphers.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/extract/export_plan.h"
#include "viewer/extract/read_order.h"

#if defined(_WIN32)
#include <direct.h>
#endif

namespace kelvora {
namespace {

bool exists_at(const std::string& path) { return path_kind(path) != PathKind::Missing; }

std::string join(const std::string& left, const std::string& right) {
  std::string path = left;
  path += PATH_SEPARATOR;
  path += right;
  return path;
}

bool aborted(const Extractor& x) {
  return x.ExportAborted && x.ExportAborted->load(std::memory_order_relaxed);
}

void report_progress(Extractor& x) {
  if (x.OnProgress) x.OnProgress(x.Progress);
}

void enter_directory(const Extractor& x, const std::string& directory) {
  if (!x.ChangeCurrentDirectory || directory.empty()) return;
  set_current_drive(directory[0]);
  change_directory(directory);
}

void report_too_long(const std::string& name) {
  show_error(EXPORT_PATH_TOO_LONG, shown_name(name.c_str()));
}

// Creates the directories of path that are missing; the target the user
// chose is trusted, links on its way included.  Returns false after the
// plain box naming the directory that could not be made.
bool make_dirs(const std::string& path) {
  const std::vector<std::string> pieces = split_path(path);
  if (pieces.empty()) return true;

  std::string result;
  std::size_t first = 0;
#if defined(_WIN32)
  // The drive (C:) or the share (\\server\share) is neither tested nor
  // created.
  if (path.size() > 1 && is_separator(path[0]) && is_separator(path[1]) && pieces.size() > 1) {
    result = std::string(2, PATH_SEPARATOR) + pieces[0] + PATH_SEPARATOR + pieces[1];
    first = 2;
  } else {
    result = pieces[0];
    first = 1;
  }
#endif
  for (std::size_t i = first; i < pieces.size(); ++i) {
#if defined(_WIN32)
    result += PATH_SEPARATOR;
#else
    // An absolute path starts at the root; a relative one at its first piece.
    if (i > 0 || is_separator(path[0])) result += PATH_SEPARATOR;
#endif
    result += pieces[i];
    if (path_kind(result) == PathKind::Missing && !make_directory(result) && !exists_at(result)) {
      show_plain_message(DIRECTORY_NOT_MADE, result.c_str());
      return false;
    }
  }
  return true;
}

bool iequal_ascii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char l, char r) {
           return std::toupper(static_cast<unsigned char>(l)) ==
                  std::toupper(static_cast<unsigned char>(r));
         });
}

// Finishes one file in the progress and the result.
int file_done(Extractor& x, bool written, std::uint32_t size) {
  x.Progress.FilesDone += 1;
  if (written) {
    x.Result.FilesWritten += 1;
    x.Result.BytesWritten += size;
  } else if (!x.Result.Aborted) {
    x.Result.FilesFailed += 1;
  }
  report_progress(x);
  return written ? 1 : 0;
}

}  // namespace

namespace {

// COM and LPT with one digit are devices; so are they with a superscript
// one, two or three, whose bytes depend on the code page of the names.
bool is_port_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  switch (name_code_page()) {
    case 1252:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
    case 28591:
      return c == 0xB9 || c == 0xB2 || c == 0xB3;
    case 1253:  // Greek has superscript two and three only
      return c == 0xB2 || c == 0xB3;
    default:
      return false;
  }
}

bool is_device_name(const std::string& base) {
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : devices)
    if (iequal_ascii(base, device)) return true;
  if (base.size() != 4) return false;
  const std::string port = base.substr(0, 3);
  return (iequal_ascii(port, "COM") || iequal_ascii(port, "LPT")) &&
         is_port_digit(static_cast<unsigned char>(base[3]));
}

}  // namespace

namespace {

bool is_name_separator(char c) { return c == '/' || c == '\\'; }

// Why one piece of a name cannot be written, or nullptr.
const char* unsafe_piece_reason(const std::string& piece) {
  if (piece == "..") return "the name would leave the target directory";
  if (piece.empty() || piece == ".") return "the name has an empty or \".\" part";
  // A device name counts with any extension and trailing blanks.
  std::string base = piece.substr(0, piece.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (is_device_name(base)) return "the name is a device name";
  return unwritable_name_reason(piece);
}

}  // namespace

std::vector<std::string> name_pieces(const std::string& name, bool converted, const char** reason) {
  auto refuse = [reason](const char* why) {
    if (reason) *reason = why;
    return std::vector<std::string>{};
  };
  if (name.empty()) return refuse("the name is empty");
  if (is_name_separator(name[0])) return refuse("the name is an absolute path");
  // No byte of a colon is ever the second byte of a double-byte character.
  if (name.find(':') != std::string::npos) return refuse("the name holds a drive or a colon");
  std::vector<std::string> pieces(1);
  // Converted text (UTF-8) is split byte by byte: its bytes are not
  // characters of the names' code page.
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t size = converted ? 1 : char_size(name, i);
    if (size == 1 && is_name_separator(name[i]))
      pieces.emplace_back();
    else
      pieces.back().append(name, i, size);
    i += size;
  }
  for (const std::string& piece : pieces)
    if (const char* why = unsafe_piece_reason(piece)) return refuse(why);
  return pieces;
}

const char* unsafe_name_reason(const std::string& name) {
  const char* reason = nullptr;
  if (name_pieces(name, false, &reason).empty()) return reason;
  return nullptr;
}

std::string numbered_name(const std::string& name, unsigned k) {
  // The extension is what follows the last dot, unless the name starts
  // with it; no byte of a dot is the second byte of a character.
  std::size_t dot = name.rfind('.');
  if (dot == 0 || dot == std::string::npos) dot = name.size();
  return name.substr(0, dot) + " (" + std::to_string(k) + ")" + name.substr(dot);
}

std::string local_name(const std::string& name) {
  std::string local = name;
#if !defined(_WIN32)
  // Whole characters only: a second byte of a double-byte character may be
  // the byte of a backslash.
  for (std::size_t i = 0; i < local.size(); i += char_size(local, i))
    if (local[i] == '\\') local[i] = '/';
#endif
  return local;
}

int make_dir_path(const std::string& path) { return make_dirs(path) ? 1 : 0; }

void set_current_drive(char letter) {
#if defined(_WIN32)
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  if (upper >= 'A' && upper <= 'Z') _chdrive(upper - 'A' + 1);
#else
  (void)letter;  // no drives
#endif
}

std::string viewer_directory(const ViewerFile& viewer) {
  const std::string& path = viewer.ViewerPath;
  const std::size_t cut = last_separator(path);
  if (cut == std::string::npos) return ".";
  if (cut == 0) return path.substr(0, 1);
  return path.substr(0, cut);
}

std::string data_file_path(const ViewerFile& viewer, const std::string& data_file) {
  const std::string directory = viewer_directory(viewer);
  const std::string exact = join(directory, local_name(data_file));
  if (exists_at(exact)) return exact;
#if defined(_WIN32)
  return exact;  // the file system ignores letter case already
#else
  // CDs are often mounted with other letter case: look each piece up.
  std::string path = directory;
  for (const std::string& piece : split_path(local_name(data_file))) {
    std::string next = join(path, piece);
    if (!exists_at(next)) {
      for (const std::string& candidate : list_directory(path).value_or(std::vector<std::string>{}))
        if (iequal_ascii(candidate, piece)) {
          next = join(path, candidate);
          break;
        }
    }
    path = next;
  }
  return path;
#endif
}

namespace {

// Swallows the reports of a silent extraction for its lifetime.
class Silence {
 public:
  explicit Silence(bool on) : on_(on) {
    if (on_)
      previous_ = set_message_handler([](MessageKind kind, const std::string&, const std::string&) {
        return kind == MessageKind::YesNo ? ANSWER_NO : ANSWER_OK;
      });
  }
  ~Silence() {
    if (on_) set_message_handler(std::move(previous_));
  }
  Silence(const Silence&) = delete;
  Silence& operator=(const Silence&) = delete;

 private:
  bool on_;
  MessageHandler previous_;
};

}  // namespace

FileRange open_data_file(const ViewerFile& viewer, const CryptItem& item) {
  if (item.DataFile.empty()) {
    show_error(DAT_FILE_NOT_OPENED);
    return {};
  }
  if (const char* reason = unsafe_name_reason(item.DataFile)) {
    show_error(DATA_FILE_REFUSED, item.DataFile.c_str(), reason);
    return {};
  }
  FileRange data;
  if (viewer.Files) {
    // In an image the reason is the image's (a file in several extents,
    // one past the image's end): said, as no other tool can tell it.
    std::string why;
    data = viewer.Files->open(local_name(item.DataFile), &why);
    if (!data) {
      show_error(DATA_FILE_NOT_IN_IMAGE, viewer.Files->shown_name(item.DataFile).c_str(),
                 why.c_str());
      return data;
    }
  } else {
    const std::string path = data_file_path(viewer, item.DataFile);
    if (is_regular_file(path)) data.File = open_file(path, "rb");
    const std::int64_t length = data ? file_length(data.File.get()) : -1;
    if (length < 0) data.File.reset();
    data.Length = static_cast<std::uint64_t>(length);
  }
  if (!data) {
    show_error(DAT_FILE_NOT_OPENED);
    return data;
  }
  // Reads are of large pieces: the stream's own small buffer would only
  // split them into more system calls.
  std::setvbuf(data.File.get(), nullptr, _IONBF, 0);
  return data;
}

bool seek_entry(std::FILE* data, std::uint64_t start, std::int64_t length, const CryptItem& item) {
  // A data file too short for the entry is reported before anything is made.
  if (length < 0 || static_cast<std::uint64_t>(item.DataOffset) + item.Size >
                        static_cast<std::uint64_t>(length)) {
    show_error(DATA_FILE_TOO_SHORT, item.DataFile.c_str(), item.Name.c_str());
    return false;
  }
  if (!seek_to(data, start + item.DataOffset)) {
    show_error(DAT_FILE_NOT_OPENED);
    return false;
  }
  return true;
}

FilePtr open_entry_data(const ViewerFile& viewer, const CryptItem& item) {
  FileRange data = open_data_file(viewer, item);
  if (!data ||
      !seek_entry(data.File.get(), data.Start, static_cast<std::int64_t>(data.Length), item))
    return nullptr;
  return std::move(data.File);
}

namespace {

// The entry's data file, open and at the entry's offset, or null after the
// report.  Consecutive entries mostly share a data file: it stays open
// while they do.
std::FILE* open_cached_entry_data(Extractor& x, const CryptItem& item) {
  if (!x.OpenData || x.OpenDataName != item.DataFile) {
    FileRange data = open_data_file(x.Viewer, item);
    x.OpenData = std::move(data.File);
    if (!x.OpenData) return nullptr;
    x.OpenDataStart = data.Start;
    x.OpenDataLength = static_cast<std::int64_t>(data.Length);
    x.OpenDataName = item.DataFile;
  }
  if (seek_entry(x.OpenData.get(), x.OpenDataStart, x.OpenDataLength, item))
    return x.OpenData.get();
  x.OpenData.reset();
  return nullptr;
}

// A directory of the export: the handle everything below it goes through
// (closed when it could not be made or opened, and then why), its path, and
// its place below the target in stored names ("Kelvora/Docs"), for messages.
struct OutDir {
  Directory Dir;
  std::string Path;
  std::string Shown;
  std::string Why;
};

std::string shown_path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// What the tool adds to a message: where, and the system's reason.
std::string detail(const Extractor& x, const std::string& where, const std::string& why) {
  if (!x.Detailed) return {};
  std::string text = " (" + where;
  if (!why.empty()) text += ": " + why;
  return text + ")";
}

void report_create_failed(const Extractor& x, const std::string& where, const std::string& why) {
  show_error(EXPORT_FILE_NOT_CREATED, detail(x, where, why).c_str());
}

void report_link(const std::string& path) { show_error(EXPORT_INTO_LINK, path.c_str()); }

std::string joined(const std::string& directory, const std::vector<std::string>& pieces) {
  std::string path = directory;
  for (const std::string& piece : pieces) path = join(path, piece);
  return path;
}

// Finishes one entry that was not written because a file of its name was
// kept.
int file_skipped(Extractor& x) {
  x.Progress.FilesDone += 1;
  x.Result.FilesSkipped += 1;
  report_progress(x);
  return 0;
}

enum class Placement { Write, Skip, Fail };

// Where an entry's file goes in dir: its own name, or the next free
// "name (k).ext" when this export wrote a file of that name already (or the
// user asked to keep existing files that way).  Never the name of a file
// that this export did not write, unless existing files are replaced.
struct FinalName {
  std::string Name;
  bool Replacing = false;
  bool Renamed = false;
  const char* Why = nullptr;  // why it was renamed
};

Placement choose_name(Extractor& x, const Directory& dir, const std::string& wanted,
                      FinalName& final_name, std::string& why) {
  constexpr unsigned MOST_NUMBERS = 10000;
  final_name = FinalName{wanted};
  for (unsigned k = 2; k <= MOST_NUMBERS; ++k) {
    FileIdentity identity;
    const NameResult at = dir.look_up(final_name.Name, &identity);
    if (at == NameResult::Missing) return Placement::Write;
    if (at == NameResult::Failed || at == NameResult::BadName) {
      why = last_error_text();
      return Placement::Fail;
    }
    const bool ours = x.Written.count(identity) != 0;
    if (!ours && !final_name.Renamed) {
      if (x.Existing == ExistingFiles::Skip) return Placement::Skip;
      if (x.Existing == ExistingFiles::Replace) {
        if (at == NameResult::IsDirectory) {
          why = "a folder of that name is in the way";
          return Placement::Fail;
        }
        final_name.Replacing = true;
        return Placement::Write;
      }
    }
    if (!final_name.Renamed)
      final_name.Why = ours ? "another entry of this export has its name"
                            : "a file of its name is there already";
    final_name.Name = numbered_name(wanted, k);
    final_name.Renamed = true;
  }
  why = "no free name for it";
  return Placement::Fail;
}

// Says why a copy that did not come out whole failed.
void report_copy_failure(Extractor& x, const CryptItem& item, CopyResult copied,
                         const std::string& where, const std::string& why) {
  switch (copied) {
    case CopyResult::Done:  // read whole, but not written whole
    case CopyResult::WriteFailed:
      show_error(EXPORT_FILE_NOT_WRITTEN, item.Name.c_str(), detail(x, where, why).c_str());
      break;
    case CopyResult::ShortRead:
      x.OpenData.reset();  // its length has changed under us
      show_error(DATA_FILE_TOO_SHORT, item.DataFile.c_str(), item.Name.c_str());
      break;
    case CopyResult::ReadFailed:
      x.OpenData.reset();
      show_error(DATA_FILE_NOT_READ, item.DataFile.c_str(), item.Name.c_str(),
                 detail(x, where, why).c_str());
      break;
    case CopyResult::Aborted:
      x.Result.Aborted = true;
      break;
    case CopyResult::NoMemory:  // reported by the copy
    case CopyResult::NoKey:
      break;
  }
}

// The copy of one file entry.  [damaged-read call site] A disc that may be
// damaged is read through damaged_read.h, which gives the file's holes.
CopyResult copy_contents(Extractor& x, const CryptItem& item, std::FILE* data, std::FILE* out,
                         ByteRanges& holes) {
  const auto progress = [&](std::uint32_t chunk) {
    x.Progress.BytesDone += chunk;
    report_progress(x);
    return !aborted(x);
  };
  if (x.ReadDamaged)
    return copy_reading_damaged(x.ContentKey, out, data, x.OpenDataStart + item.DataOffset,
                                item.Size, x.Reading, holes, progress);
  return copy_decrypt_observed(x.ContentKey, out, data, item.Size, progress);
}

// Writes the entry into dir under a temporary name, then puts it under its
// final name.  On any failure the temporary file goes and whatever had the
// final name before is left as it was.
bool write_entry(Extractor& x, EntryIndex entry, std::FILE* data, const Directory& dir,
                 const FinalName& final_name, const std::string& where) {
  const CryptItem& item = x.Cat.Entries[entry];
  PendingFile pending;
  if (dir.create_pending(pending) != NameResult::Done) {
    report_create_failed(x, where, last_error_text());
    return false;
  }
  std::setvbuf(pending.File.get(), nullptr, _IONBF, 0);
  ByteRanges holes;
  const CopyResult copied = copy_contents(x, item, data, pending.File.get(), holes);
  std::string why = last_error_text();
  const bool closed = close_checked(pending.File);
  if (!closed && copied == CopyResult::Done) why = last_error_text();
  // [damaged-read call site] A file the disc did not give whole is kept
  // only when salvaging; the earlier file of its name stays otherwise.
  if (copied == CopyResult::Done && closed && !holes.empty() && !x.Salvage) {
    dir.remove(pending.TemporaryName);
    report_damaged(x, entry, where, holes, false);
    return false;
  }
  if (copied == CopyResult::Done && closed) {
    // Replacing what another program put there meanwhile is what replacing
    // existing files means; a name of its own (numbered) never replaces.
    const bool replace =
        final_name.Replacing || (x.Existing == ExistingFiles::Replace && !final_name.Renamed);
    const NameResult placed = dir.place(pending.TemporaryName, final_name.Name, replace);
    if (placed == NameResult::Done) {
      x.Written.insert(pending.Identity);
      if (!holes.empty()) report_damaged(x, entry, where, holes, true);
      return true;
    }
    why = placed == NameResult::Exists        ? "another program made a file of that name meanwhile"
          : placed == NameResult::IsDirectory ? "a folder of that name is in the way"
                                              : last_error_text();
    dir.remove(pending.TemporaryName);
    report_create_failed(x, where, why);
    return false;
  }
  dir.remove(pending.TemporaryName);
  report_copy_failure(x, item, copied, where, why);
  return false;
}

// Reads the entry whole without writing it (verifying a CD).
bool check_entry(Extractor& x, EntryIndex entry, std::FILE* data, const std::string& where) {
  const CryptItem& item = x.Cat.Entries[entry];
  ByteRanges holes;
  const CopyResult copied = copy_contents(x, item, data, nullptr, holes);
  if (copied == CopyResult::Done && !holes.empty()) {
    report_damaged(x, entry, where, holes, false);  // [damaged-read call site]
    return false;
  }
  if (copied == CopyResult::Done) return true;
  report_copy_failure(x, item, copied, where, last_error_text());
  return false;
}

// Opens the directories named inside an entry's name ("Docs\x"); they must
// be there already.  Null after the report.
const Directory* inner_directory(const Extractor& x, const OutDir& out,
                                 const std::vector<std::string>& pieces,
                                 std::vector<Directory>& chain, const std::string& where) {
  chain.reserve(pieces.size());
  const Directory* at = &out.Dir;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    Directory next;
    const NameResult opened = at->open_child(pieces[i], false, next);
    if (opened == NameResult::Link) {
      report_link(join(at->path(), pieces[i]));
      return nullptr;
    }
    if (opened != NameResult::Done) {
      report_create_failed(
          x, where,
          opened == NameResult::Failed ? last_error_text() : "no folder " + pieces[i] + " there");
      return nullptr;
    }
    chain.push_back(std::move(next));
    at = &chain.back();
  }
  return at;
}

int extract_entry(Extractor& x, const ExportStep& step, const OutDir& out) {
  const CryptItem& item = x.Cat.Entries[step.Entry];
  x.Progress.CurrentName = item.Name;
  report_progress(x);
  const std::string where = shown_path(out.Shown, item.Name);

  const std::vector<std::string>& pieces = step.Pieces;
  if (step.refused()) return file_done(x, false, 0);  // said by the plan
  if (joined(out.Path, pieces).size() > MAX_BUILT_PATH) {
    report_too_long(item.Name);
    return file_done(x, false, 0);
  }
  const std::string viewer_dir = viewer_directory(x.Viewer);
  if (x.LimitViewerDirectory && viewer_dir.size() > MAX_VIEWER_DIRECTORY) {
    show_error(CD_DIRECTORY_TOO_LONG);
    return file_done(x, false, 0);
  }
  enter_directory(x, viewer_dir);
  std::FILE* data = open_cached_entry_data(x, item);
  if (!data) return file_done(x, false, 0);
  if (x.DryRun) {
    const bool read = check_entry(x, step.Entry, data, where);
    return file_done(x, read, read ? item.Size : 0);
  }
  if (!out.Dir.is_open()) {
    report_create_failed(x, where, out.Why);
    return file_done(x, false, 0);
  }
  std::vector<Directory> chain;
  const Directory* dir = inner_directory(x, out, pieces, chain, where);
  if (!dir) return file_done(x, false, 0);

  FinalName final_name;
  std::string why;
  switch (choose_name(x, *dir, pieces.back(), final_name, why)) {
    case Placement::Skip:
      return file_skipped(x);
    case Placement::Fail:
      report_create_failed(x, where, why);
      return file_done(x, false, 0);
    case Placement::Write:
      break;
  }
  if (!write_entry(x, step.Entry, data, *dir, final_name, where)) return file_done(x, false, 0);
  if (final_name.Replacing) x.Result.FilesReplaced += 1;
  if (final_name.Renamed) {
    x.Result.FilesRenamed += 1;
    show_error(EXPORTED_RENAMED, item.Name.c_str(), final_name.Name.c_str(), final_name.Why);
  }
  return file_done(x, true, item.Size);
}

// The target the user chose, made when it is missing and opened.  It is
// trusted: a link on its way is followed.
OutDir open_target(const Extractor& x, const std::string& target) {
  OutDir out;
  out.Path = target;
  if (x.DryRun) return out;
  make_dir_path(target);
  out.Dir = Directory::open_trusted(target);
  if (!out.Dir.is_open()) out.Why = last_error_text();
  return out;
}

// Opens (making it) one directory below parent for an export; a closed one
// says why when it cannot be had, so that the files bound for it fail one
// by one.  False after refusing it: nothing is written below it.
bool open_below(Extractor& x, const OutDir& parent, const std::string& name, OutDir& sub) {
  sub.Path = join(parent.Path, name);
  if (x.DryRun) return true;
  if (!parent.Dir.is_open()) {
    show_plain_message(DIRECTORY_NOT_MADE, sub.Path.c_str());
    sub.Why = parent.Why;
    return true;
  }
  const NameResult opened = parent.Dir.open_child(name, true, sub.Dir);
  switch (opened) {
    case NameResult::Done:
      return true;
    case NameResult::Link:
      report_link(sub.Path);
      return false;
    case NameResult::NotDirectory:  // a file of that name: its files fail one by one
      sub.Why = "a file of that name is in the way";
      return true;
    default:
      sub.Why = last_error_text();
      show_plain_message(DIRECTORY_NOT_MADE, sub.Path.c_str());
      return true;
  }
}

// Builds and makes the directory of a folder below parent; false when the
// folder cannot be written (reported).  A second folder of this export that
// would land in the directory of another is written as "name (2)".
bool folder_directory(Extractor& x, const ExportStep& step, const OutDir& parent, OutDir& sub) {
  const std::string& stored =
      step.Entry == NO_ENTRY ? std::string(ROOT_LABEL) : x.Cat.Entries[step.Entry].Name;
  const std::vector<std::string>& pieces = step.Pieces;
  if (joined(parent.Path, pieces).size() > MAX_BUILT_PATH) {
    report_too_long(stored);
    x.Result.FoldersFailed += 1;
    return false;
  }
  sub.Shown = shown_path(parent.Shown, stored);
  OutDir at;
  const OutDir* above = &parent;
  for (std::size_t i = 0; i + 1 < pieces.size(); ++i) {
    OutDir next;
    if (!open_below(x, *above, pieces[i], next)) {
      x.Result.FoldersFailed += 1;
      return false;
    }
    at = std::move(next);
    above = &at;
  }
  const std::string& own = pieces.back();
  std::string name = own;
  for (unsigned k = 2;; ++k) {
    OutDir made;
    if (!open_below(x, *above, name, made)) {
      x.Result.FoldersFailed += 1;
      return false;
    }
    if (!made.Dir.is_open() || !x.Claimed.count(made.Dir.identity()) || k > 10000) {
      if (!made.Dir.is_open() && !x.DryRun) x.Result.FoldersFailed += 1;
      if (made.Dir.is_open()) x.Claimed.insert(made.Dir.identity());
      if (name != own) {
        x.Result.FoldersRenamed += 1;
        show_error(FOLDER_EXPORTED_RENAMED, stored.c_str(), name.c_str());
      }
      made.Shown = sub.Shown;
      sub = std::move(made);
      return true;
    }
    name = numbered_name(own, k);
  }
}

// [read-order call site] As run_plan, but the files' data is read in the
// order it lies on the disc (read_order.h): the folders are made first, in
// the plan's order, each held open; then the files are read and written by
// their place on the disc.  Reports come out in the plan's order.
void run_plan_in_disc_order(Extractor& x, const ExportPlan& plan, const OutDir& base) {
  x.Result.FoldersFailed += plan.FoldersRefused;
  const std::vector<std::size_t> parents = plan_parents(plan);
  const std::vector<bool> in_place = files_kept_in_place(plan, parents);
  ReportsInPlanOrder reports;
  // The damaged files are listed in the plan's order too: each by its step.
  const std::size_t damaged_before = x.DamagedFiles.size();
  std::vector<std::size_t> damaged_steps;
  const auto write_file = [&](std::size_t i, const OutDir& parent) {
    reports.at(i);
    extract_entry(x, plan.Steps[i], parent);
    damaged_steps.resize(x.DamagedFiles.size() - damaged_before, i);
  };
  std::vector<std::shared_ptr<OutDir>> chain;  // chain[d]: the folder at depth d
  std::vector<std::pair<std::size_t, std::shared_ptr<OutDir>>> files;  // null: base
  bool stopped = false;
  for (std::size_t i = 0; i < plan.Steps.size() && !stopped; ++i) {
    const ExportStep& step = plan.Steps[i];
    reports.at(i);
    if (aborted(x)) {
      stopped = true;
      break;
    }
    if (step.Depth > chain.size()) continue;  // below a folder that was not written
    chain.resize(step.Depth);
    const OutDir& parent = step.Depth == 0 ? base : *chain.back();
    if (!step.IsFolder) {
      if (in_place[i])
        write_file(i, parent);
      else
        files.emplace_back(i, step.Depth == 0 ? nullptr : chain.back());
      continue;
    }
    enter_directory(x, parent.Path);
    auto sub = std::make_shared<OutDir>();
    if (folder_directory(x, step, parent, *sub)) chain.push_back(std::move(sub));
  }
  chain.clear();
  std::vector<std::size_t> steps;
  steps.reserve(files.size());
  for (const auto& file : files) steps.push_back(file.first);
  if (!stopped) {
    for (std::size_t k : disc_order(x, plan, parents, steps)) {
      if (aborted(x) || x.Result.Aborted) {
        stopped = true;
        break;
      }
      write_file(files[k].first, files[k].second ? *files[k].second : base);
    }
  }
  if (stopped) x.Result.Aborted = true;
  std::vector<std::size_t> by_step(damaged_steps.size());
  for (std::size_t i = 0; i < by_step.size(); ++i) by_step[i] = i;
  std::stable_sort(by_step.begin(), by_step.end(), [&](std::size_t a, std::size_t b) {
    return damaged_steps[a] < damaged_steps[b];
  });
  std::vector<DamagedFile> sorted;
  for (std::size_t i : by_step) sorted.push_back(std::move(x.DamagedFiles[damaged_before + i]));
  std::move(sorted.begin(), sorted.end(), x.DamagedFiles.begin() + damaged_before);
}

// Writes what a plan says below base, in its order.  Only the chain of
// directories down to the folder being written is held open; what lies
// below a folder that cannot be written is left out.
void run_plan(Extractor& x, const ExportPlan& plan, const OutDir& base) {
  if (x.DiscOrder && static_cast<std::size_t>(std::count_if(
                         plan.Steps.begin(), plan.Steps.end(),
                         [](const ExportStep& s) { return s.IsFolder; })) <= x.MostHeldFolders) {
    run_plan_in_disc_order(x, plan, base);
    return;
  }
  x.Result.FoldersFailed += plan.FoldersRefused;
  std::vector<std::unique_ptr<OutDir>> chain;  // chain[d]: the folder at depth d
  for (const ExportStep& step : plan.Steps) {
    if (aborted(x)) {
      x.Result.Aborted = true;
      return;
    }
    if (step.Depth > chain.size()) continue;  // below a folder that was not written
    chain.resize(step.Depth);
    const OutDir& parent = step.Depth == 0 ? base : *chain.back();
    if (!step.IsFolder) {
      extract_entry(x, step, parent);
      continue;
    }
    enter_directory(x, parent.Path);
    auto sub = std::make_unique<OutDir>();
    if (folder_directory(x, step, parent, *sub)) chain.push_back(std::move(sub));
  }
}

void add_totals(Extractor& x, const ExportPlan& plan) {
  x.Progress.FilesTotal += plan.FilesTotal;
  x.Progress.BytesTotal += plan.BytesTotal;
}

OutDir open_trusted_out(const Extractor& x, const std::string& directory) {
  OutDir out;
  out.Path = directory;
  if (x.DryRun) return out;
  out.Dir = Directory::open_trusted(directory);
  if (!out.Dir.is_open()) out.Why = last_error_text();
  return out;
}

}  // namespace

int extract_file(Extractor& x, EntryIndex entry, const std::string& directory) {
  if (entry >= x.Cat.Entries.size() || !x.Cat.Entries[entry].is_file()) return 0;
  Silence silence(x.Silent);
  const std::uint32_t written = x.Result.FilesWritten;
  run_plan(x, plan_selection(x, {entry}), open_trusted_out(x, directory));
  return x.Result.FilesWritten > written ? 1 : 0;
}

void extract_folder_files(Extractor& x, EntryIndex folder, const std::string& directory) {
  run_plan(x, plan_folder_files(x, folder), open_trusted_out(x, directory));
}

int export_folder(Extractor& x, EntryIndex folder, const std::string& target) {
  export_selection(x, {folder}, target);
  return 1;
}

void export_subfolders(Extractor& x, TreeNodeIndex node, const std::string& directory) {
  run_plan(x, plan_subfolders(x, node), open_trusted_out(x, directory));
}

void export_selection(Extractor& x, const std::vector<EntryIndex>& entries,
                      const std::string& target) {
  // [read-order call site] Files alone, read in the disc's order: each
  // file's refusal, said while the plan is made, stays before what its
  // reading says, as when the files were exported one by one.
  const bool files_alone =
      x.DiscOrder && std::all_of(entries.begin(), entries.end(), [&](EntryIndex e) {
        return e < x.Cat.Entries.size() && x.Cat.Entries[e].is_file();
      });
  std::optional<ReportsInPlanOrder> reports;
  if (files_alone) reports.emplace();
  ExportPlan plan;
  if (files_alone) {
    for (std::size_t k = 0; k < entries.size(); ++k) {
      reports->at(k);
      ExportPlan one = plan_selection(x, {entries[k]});
      for (ExportStep& step : one.Steps) plan.Steps.push_back(std::move(step));
      plan.FilesTotal += one.FilesTotal;
      plan.BytesTotal += one.BytesTotal;
    }
  } else {
    plan = plan_selection(x, entries);
  }
  add_totals(x, plan);
  if (plan.Steps.empty()) {
    x.Result.FoldersFailed += plan.FoldersRefused;
    return;
  }
  enter_directory(x, target);
  run_plan(x, plan, open_target(x, target));
}

void export_whole_cd(Extractor& x, const std::string& target) {
  const ExportPlan plan = plan_whole_cd(x);
  add_totals(x, plan);
  enter_directory(x, target);
  run_plan(x, plan, open_target(x, target));
}

}  // namespace kelvora
