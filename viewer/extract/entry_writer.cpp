#include "viewer/extract/entry_writer.h"

#include <cstdio>

#include "viewer/base/file_system.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/base/path_text.h"
#include "viewer/container/ciphers.h"
#include "viewer/extract/current_directory.h"
#include "viewer/extract/data_files.h"
#include "viewer/extract/name_rules.h"

namespace kelvora {
namespace {

bool exists_at(const std::string& path) { return path_kind(path) != PathKind::Missing; }

std::string join(const std::string& left, const std::string& right) {
  std::string path = left;
  path += PATH_SEPARATOR;
  path += right;
  return path;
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

std::string shown_path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

// What the tool adds to a message: where, and the system's reason.
std::string detail(const Extractor& x, const std::string& where, const std::string& why) {
  if (!x.Options.Detailed) return {};
  std::string text = " (" + where;
  if (!why.empty()) text += ": " + why;
  return text + ")";
}

void report_create_failed(const Extractor& x, const std::string& where, const std::string& why) {
  show_error(EXPORT_FILE_NOT_CREATED, detail(x, where, why).c_str());
}

void report_link(const std::string& path) { show_error(EXPORT_INTO_LINK, path.c_str()); }

enum class Placement { Write, Skip, Fail };

// Where an entry's file goes in dir: the plan's name, or the next free
// "name (k).ext" when a file of that name is there already and the user
// asked to keep existing files that way, or when it is one this export
// wrote (a name the file system folds into another, the last guard).
// Never the name of a file that this export did not write, unless existing
// files are replaced.
struct FinalName {
  std::string Name;
  bool Replacing = false;
  bool Renamed = false;
  const char* Why = nullptr;  // why it was renamed
};

Placement choose_name(Extractor& x, const Directory& dir, const std::string& wanted,
                      FinalName& final_name, std::string& why) {
  final_name = FinalName{wanted};
  for (unsigned k = 2; k != 0; ++k) {
    FileIdentity identity;
    const NameResult at = dir.look_up(final_name.Name, &identity);
    if (at == NameResult::Missing) return Placement::Write;
    if (at == NameResult::Failed || at == NameResult::BadName) {
      why = last_error_text();
      return Placement::Fail;
    }
    const bool ours = x.Written.count(identity) != 0;
    if (!ours && !final_name.Renamed) {
      if (x.Options.Existing == ExistingFiles::Skip) return Placement::Skip;
      if (x.Options.Existing == ExistingFiles::Replace) {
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
    final_name.Name = numbered_name(wanted, k, false, static_cast<bool>(x.Options.LocalText));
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
      x.Data.forget();  // its length has changed under us
      show_error(DATA_FILE_TOO_SHORT, item.DataFile.c_str(), item.Name.c_str());
      break;
    case CopyResult::ReadFailed:
      x.Data.forget();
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

CopyResult copy_contents(Extractor& x, const CryptItem& item, std::FILE* data, std::FILE* out) {
  return copy_decrypt_observed(x.ContentKey, out, data, item.Size, [&](std::uint32_t chunk) {
    x.Progress.BytesDone += chunk;
    x.report_progress();
    return !x.aborted();
  });
}

// Writes the entry into dir under a temporary name, then puts it under its
// final name.  On any failure the temporary file goes and whatever had the
// final name before is left as it was.
bool write_entry(Extractor& x, const CryptItem& item, std::FILE* data, const Directory& dir,
                 const FinalName& final_name, const std::string& where) {
  PendingFile pending;
  if (dir.create_pending(pending) != NameResult::Done) {
    report_create_failed(x, where, last_error_text());
    return false;
  }
  std::setvbuf(pending.File.get(), nullptr, _IONBF, 0);
  const CopyResult copied = copy_contents(x, item, data, pending.File.get());
  std::string why = last_error_text();
  const bool closed = close_checked(pending.File);
  if (!closed && copied == CopyResult::Done) why = last_error_text();
  if (copied == CopyResult::Done && closed) {
    // Replacing what another program put there meanwhile is what replacing
    // existing files means; a name of its own (numbered) never replaces.
    const bool replace =
        final_name.Replacing || (x.Options.Existing == ExistingFiles::Replace && !final_name.Renamed);
    const NameResult placed = dir.place(pending.TemporaryName, final_name.Name, replace);
    if (placed == NameResult::Done) {
      x.Written.insert(pending.Identity);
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
bool check_entry(Extractor& x, const CryptItem& item, std::FILE* data, const std::string& where) {
  const CopyResult copied = copy_contents(x, item, data, nullptr);
  if (copied == CopyResult::Done) return true;
  report_copy_failure(x, item, copied, where, last_error_text());
  return false;
}

// Opens (making it) one directory below parent for an export; a closed one
// says why when it cannot be had, so that the files bound for it fail one
// by one.  False after refusing it: nothing is written below it.
bool open_below(Extractor& x, const OutDir& parent, const std::string& name, OutDir& sub) {
  sub.Path = join(parent.Path, name);
  if (x.Options.DryRun) return true;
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

}  // namespace

void enter(const Extractor& x, const std::string& directory) {
  if (x.Options.ChangeCurrentDirectory) enter_directory(directory);
}

int make_dir_path(const std::string& path) { return make_dirs(path) ? 1 : 0; }

int write_file_entry(Extractor& x, const ExportStep& step, const OutDir& out) {
  const CryptItem& item = x.Cat.Entries[step.Entry];
  x.Progress.CurrentName = item.Name;
  x.report_progress();
  const std::string where = shown_path(out.Shown, item.Name);

  if (step.refused()) return x.file_done(false, 0);  // said by the plan
  const std::string viewer_dir = viewer_directory(x.Viewer);
  if (x.Options.LimitViewerDirectory && viewer_dir.size() > MAX_VIEWER_DIRECTORY) {
    show_error(CD_DIRECTORY_TOO_LONG);
    return x.file_done(false, 0);
  }
  enter(x, viewer_dir);
  std::FILE* data = x.Data.at_entry(x.Viewer, item);
  if (!data) return x.file_done(false, 0);
  if (x.Options.DryRun) {
    const bool read = check_entry(x, item, data, where);
    return x.file_done(read, read ? item.Size : 0);
  }
  if (!out.Dir.is_open()) {
    report_create_failed(x, where, out.Why);
    return x.file_done(false, 0);
  }
  const Directory* dir = &out.Dir;
  FinalName final_name;
  std::string why;
  switch (choose_name(x, *dir, step.Name, final_name, why)) {
    case Placement::Skip:
      return x.file_skipped();
    case Placement::Fail:
      report_create_failed(x, where, why);
      return x.file_done(false, 0);
    case Placement::Write:
      break;
  }
  if (!write_entry(x, item, data, *dir, final_name, where)) return x.file_done(false, 0);
  if (final_name.Replacing) x.Result.FilesReplaced += 1;
  if (final_name.Renamed)
    show_error(EXPORTED_RENAMED, item.Name.c_str(), final_name.Name.c_str(), final_name.Why);
  if (final_name.Renamed || step.Renamed) x.Result.FilesRenamed += 1;
  return x.file_done(true, item.Size);
}

// The target the user chose, made when it is missing and opened.  It is
// trusted: a link on its way is followed.
OutDir open_target(const Extractor& x, const std::string& target) {
  OutDir out;
  out.Path = target;
  if (x.Options.DryRun) return out;
  make_dir_path(target);
  out.Dir = Directory::open_trusted(target);
  if (!out.Dir.is_open()) out.Why = last_error_text();
  return out;
}

// Makes the directory of a folder below parent under the plan's name;
// false when nothing can be written below it (reported).  A directory this
// export made already for another folder (a name the file system folds
// into another) is never shared: the folder is written as "name (k)".
bool make_folder(Extractor& x, const ExportStep& step, const OutDir& parent, OutDir& sub) {
  const std::string& stored =
      step.Entry == NO_ENTRY ? std::string(ROOT_LABEL) : x.Cat.Entries[step.Entry].Name;
  const bool converted = static_cast<bool>(x.Options.LocalText);
  std::string name = step.Name;
  for (unsigned k = 2;; ++k) {
    OutDir made;
    if (!open_below(x, parent, name, made)) {
      x.Result.FoldersFailed += 1;
      return false;
    }
    if (!made.Dir.is_open() || x.Claimed.insert(made.Dir.identity()).second || k == 0) {
      if (!made.Dir.is_open() && !x.Options.DryRun) x.Result.FoldersFailed += 1;
      if (name != step.Name) show_error(FOLDER_EXPORTED_RENAMED, stored.c_str(), name.c_str());
      if (name != step.Name || step.Renamed) x.Result.FoldersRenamed += 1;
      made.Shown = shown_path(parent.Shown, stored);
      sub = std::move(made);
      return true;
    }
    name = numbered_name(step.Name, k, true, converted);
  }
}

OutDir open_existing(const Extractor& x, const std::string& directory) {
  OutDir out;
  out.Path = directory;
  if (x.Options.DryRun) return out;
  out.Dir = Directory::open_trusted(directory);
  if (!out.Dir.is_open()) out.Why = last_error_text();
  return out;
}

}  // namespace kelvora
