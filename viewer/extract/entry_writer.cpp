#include "viewer/extract/entry_writer.h"

#include <cstdio>

#include "viewer/base/file_system.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/base/path_text.h"
#include "viewer/container/ciphers.h"
#include "viewer/extract/current_directory.h"
#include "viewer/extract/damaged_read.h"
#include "viewer/extract/data_files.h"
#include "viewer/extract/name_rules.h"

namespace kelvora {
namespace {

// Creates the directories of path that are missing; the target the user
// chose is trusted, links on its way included.  Returns false with the
// directory that could not be made and the system's reason.
bool make_dirs(const std::string& path, std::string& failed_at, std::string& why) {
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
    if (path_kind(result) == PathKind::Missing && !make_directory(result)) {
      why = last_error_text();
      if (path_exists(result)) continue;
      failed_at = result;
      return false;
    }
  }
  return true;
}

std::string shown_path(const std::string& parent, const std::string& name) {
  return parent.empty() ? name : parent + "/" + name;
}

ExportFailure failure(FailedStep step, const CryptItem& item, const std::string& where,
                      std::string reason) {
  return ExportFailure{step, item.DataFile, item.Name, where, std::move(reason)};
}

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
    const NameResult at = dir.look_up(final_name.Name, &identity, &why);
    if (at == NameResult::Missing) return Placement::Write;
    if (at == NameResult::BadName) why = "no name the file system takes";
    if (at == NameResult::Failed || at == NameResult::BadName) return Placement::Fail;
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

// Why a copy that did not come out whole failed; nothing for an abort.
MaybeFailure copy_failure(Extractor& x, const CryptItem& item, CopyResult copied,
                          const std::string& where, const std::string& why) {
  switch (copied) {
    case CopyResult::Done:  // read whole, but not written whole
    case CopyResult::WriteFailed:
      return failure(FailedStep::FileNotWritten, item, where, why);
    case CopyResult::ShortRead:
      x.Data.forget();  // its length has changed under us
      return failure(FailedStep::DataFileTooShort, item, where, {});
    case CopyResult::ReadFailed:
      x.Data.forget();
      return failure(FailedStep::DataFileNotRead, item, where, why);
    case CopyResult::Aborted:
      x.Result.Aborted = true;
      break;
    case CopyResult::NoMemory:  // said by the copy
    case CopyResult::NoKey:
      break;
  }
  return std::nullopt;
}

// The copy of one file entry.  A disc that may be damaged is read through
// damaged_read.h, which gives back the file's holes (zeros in the copy).
CopyResult copy_contents(Extractor& x, const CryptItem& item, std::FILE* data, std::FILE* out,
                         ByteRanges& holes) {
  if (!data) return item.Size == 0 ? CopyResult::Done : CopyResult::ReadFailed;
  // An observer (fixity records) sees the deciphered bytes as they pass.
  CopyBytes observed_bytes;
  if (FileObserver* observer = x.Options.Observer)
    observed_bytes = [observer](const std::uint8_t* p, std::size_t n) {
      observer->file_bytes(p, n);
    };
  const auto progress = [&](std::uint32_t chunk) {
    x.Progress.BytesDone += chunk;
    x.report_progress();
    return !x.aborted();
  };
  if (x.Options.ReadDamaged) {
    const std::uint64_t at = x.Data.start() + item.DataOffset;
    // An observer must see each byte once: with one, the sector reader
    // reads from the start rather than after a fast pass that failed.
    if (observed_bytes)
      return copy_salvaging(x.ContentKey, out, data, at, item.Size, x.Options.Reading, holes,
                            progress, observed_bytes);
    return copy_reading_damaged(x.ContentKey, out, data, at, item.Size, x.Options.Reading, holes,
                                progress);
  }
  return copy_decrypt_observed(x.ContentKey, out, data, item.Size, progress, observed_bytes);
}

// Writes the entry into dir under a temporary name, then puts it under its
// final name; written says whether it was.  On any failure the temporary
// file goes and whatever had the final name before is left as it was.
MaybeFailure write_entry(Extractor& x, EntryIndex entry, std::FILE* data, const OutDir& out,
                         const FinalName& final_name, const std::string& where,
                         ObservedEntry& observed, bool& written) {
  const CryptItem& item = x.Cat.Entries[entry];
  const Directory& dir = out.Dir;
  written = false;
  PendingFile pending;
  std::string why;
  if (dir.create_pending(pending, &why) != NameResult::Done) {
    if (!out.Target) return failure(FailedStep::FileNotCreated, item, where, why);
    // No file can be made in the target: the next would fail alike.
    x.Result.TargetFailed = true;
    return ExportFailure{FailedStep::TargetNotMade, out.Path, item.Name, where, why};
  }
  std::setvbuf(pending.File.get(), nullptr, _IONBF, 0);
  ByteRanges holes;
  const CopyResult copied = copy_contents(x, item, data, pending.File.get(), holes);
  observed.Unread = holes;
  why = copied == CopyResult::Done ? std::string() : last_error_text();
  const bool closed = close_checked(pending.File);
  if (!closed && copied == CopyResult::Done) why = last_error_text();
  // A file the disc did not give whole is kept only when salvaging; the
  // earlier file of its name stays otherwise.
  if (copied == CopyResult::Done && closed && !holes.empty() && !x.Options.Salvage) {
    dir.remove(pending.TemporaryName);
    report_damaged(x, entry, where, holes, false);
    return std::nullopt;
  }
  if (copied != CopyResult::Done || !closed) {
    dir.remove(pending.TemporaryName);
    return copy_failure(x, item, copied, where, why);
  }
  // Replacing what another program put there meanwhile is what replacing
  // existing files means; a name of its own (numbered) never replaces.
  const bool replace =
      final_name.Replacing || (x.Options.Existing == ExistingFiles::Replace && !final_name.Renamed);
  const NameResult placed = dir.place(pending.TemporaryName, final_name.Name, replace, &why);
  if (placed == NameResult::Done) {
    x.Written.insert(pending.Identity);
    written = true;
    if (!holes.empty()) report_damaged(x, entry, where, holes, true);
    return std::nullopt;
  }
  if (placed == NameResult::Exists) why = "another program made a file of that name meanwhile";
  if (placed == NameResult::IsDirectory) why = "a folder of that name is in the way";
  dir.remove(pending.TemporaryName);
  return failure(FailedStep::FileNotCreated, item, where, why);
}

// Opens (making it) one directory below parent for an export; a closed one
// says why when it cannot be had, so that the files bound for it fail one
// by one.  below says whether anything may be written below it (not
// through a link).
MaybeFailure open_below(const Extractor& x, const OutDir& parent, const std::string& name,
                        OutDir& sub, bool& below) {
  below = true;
  sub.Path = join_path(parent.Path, name);
  if (x.Options.DryRun) return std::nullopt;
  auto not_made = [&sub] {
    return ExportFailure{FailedStep::DirectoryNotMade, sub.Path, {}, {}, sub.Why};
  };
  if (!parent.Dir.is_open()) {
    sub.Why = parent.Why;
    return not_made();
  }
  switch (parent.Dir.open_child(name, true, sub.Dir, &sub.Why)) {
    case NameResult::Done:
      return std::nullopt;
    case NameResult::Link:
      below = false;
      return ExportFailure{FailedStep::IntoLink, sub.Path, {}, {}, {}};
    case NameResult::NotDirectory:  // a file of that name: its files fail one by one
      sub.Why = "a file of that name is in the way";
      return std::nullopt;
    case NameResult::BadName:
      sub.Why = "no name the file system takes";
      return not_made();
    default:  // the system's reason is in sub.Why
      return not_made();
  }
}

// Copies (or reads, in a dry run) one file entry; written says whether it
// was, skipped whether a file of its name was kept, renamed whether a file
// on disk made it take another name than the plan's.
MaybeFailure copy_file_entry(Extractor& x, EntryIndex entry, const std::string& wanted,
                             const OutDir& out, const std::string& where, ObservedEntry& observed,
                             bool& written, bool& skipped, bool& renamed) {
  const CryptItem& item = x.Cat.Entries[entry];
  written = skipped = renamed = false;
  const std::string viewer_dir = viewer_directory(x.Viewer);
  if (x.Options.LimitViewerDirectory && viewer_dir.size() > MAX_VIEWER_DIRECTORY)
    return ExportFailure{FailedStep::CdDirectoryTooLong, viewer_dir, item.Name, where, {}};
  enter(x, viewer_dir);
  std::FILE* data = nullptr;
  if (MaybeFailure failed = x.Data.at_entry(x.Viewer, item, data)) {
    // An empty file needs no data: it is written whatever its data file.
    const bool needs_none = item.Size == 0 && (failed->Step == FailedStep::DataFileNotOpened ||
                                               failed->Step == FailedStep::NoDataFile);
    if (!needs_none) {
      failed->Where = where;
      return failed;
    }
  }
  observed.set_location(x.Viewer.Files != nullptr, x.Data.start() + item.DataOffset);
  if (x.Options.DryRun) {
    observed.begin();
    ByteRanges holes;
    const CopyResult copied = copy_contents(x, item, data, nullptr, holes);
    observed.Unread = holes;
    if (copied == CopyResult::Done && !holes.empty()) {
      report_damaged(x, entry, where, holes, false);
      return std::nullopt;
    }
    written = copied == CopyResult::Done;
    if (written) observed.finish(FileOutcome::Written);
    return written ? std::nullopt : copy_failure(x, item, copied, where, last_error_text());
  }
  if (!out.Dir.is_open()) return failure(FailedStep::FileNotCreated, item, where, out.Why);
  FinalName final_name;
  std::string why;
  switch (choose_name(x, out.Dir, wanted, final_name, why)) {
    case Placement::Skip:
      skipped = true;
      observed.finish(FileOutcome::NotWritten);
      return std::nullopt;
    case Placement::Fail:
      return failure(FailedStep::FileNotCreated, item, where, why);
    case Placement::Write:
      break;
  }
  if (x.Options.Observer) observed.set_path(join_path(out.Path, final_name.Name), x.ObservedBase);
  observed.begin();
  if (MaybeFailure failed = write_entry(x, entry, data, out, final_name, where, observed, written))
    return failed;
  if (!written) return std::nullopt;  // aborted, or damaged and dropped
  observed.finish(FileOutcome::Written);
  if (final_name.Replacing) x.Result.FilesReplaced += 1;
  if (final_name.Renamed) {
    renamed = true;
    show_error(EXPORTED_RENAMED, item.Name.c_str(), final_name.Name.c_str(), final_name.Why);
  }
  return std::nullopt;
}

}  // namespace

void enter(const Extractor& x, const std::string& directory) {
  if (x.Options.ChangeCurrentDirectory) enter_directory(directory);
}

int make_dir_path(const std::string& path) {
  std::string failed_at;
  std::string why;
  if (make_dirs(path, failed_at, why)) return 1;
  show_plain_message(DIRECTORY_NOT_MADE, failed_at.c_str());
  return 0;
}

int write_file_entry(Extractor& x, const ExportStep& step, const OutDir& out) {
  const CryptItem& item = x.Cat.Entries[step.Entry];
  x.Progress.CurrentName = item.Name;
  x.report_progress();
  // The observer hears of every entry, ended as failed unless said otherwise.
  ObservedEntry observed(x.Options.Observer, step.Entry, item.Size, item.DataFile);
  if (step.refused()) return x.file_done(false, 0);  // said by the plan
  if (x.Options.Observer) observed.set_path(join_path(out.Path, step.Name), x.ObservedBase);
  bool written = false;
  bool skipped = false;
  bool renamed = false;
  if (MaybeFailure failed =
          copy_file_entry(x, step.Entry, step.Name, out, shown_path(out.Shown, item.Name), observed,
                          written, skipped, renamed)) {
    // The tool names a data file that cannot be opened once and counts its
    // files at the end; the viewer keeps its box for each.
    const bool again = failed->Step == FailedStep::DataFileNotOpened &&
                       x.Result.DataFilesMissing[failed->Subject]++ != 0;
    if (!again || !x.Options.Detailed) x.fail(*failed);
  }
  if (skipped) return x.file_skipped();
  if (written && (renamed || step.Renamed)) x.Result.FilesRenamed += 1;
  return x.file_done(written, written ? item.Size : 0);
}

// The target the user chose, made when it is missing and opened.  It is
// trusted: a link on its way is followed.
OutDir open_target(const Extractor& x, const std::string& target) {
  OutDir out;
  out.Path = target;
  out.Target = true;
  if (x.Options.DryRun) return out;
  if (!make_dirs(target, out.WhyAt, out.Why)) return out;
  out.Dir = Directory::open_trusted(target, &out.Why);
  return out;
}

// A directory this export made already for another folder (a name the file
// system folds into another) is never shared: the folder is written as
// "name (k)".
bool make_folder(Extractor& x, const ExportStep& step, const OutDir& parent, OutDir& sub) {
  const std::string& stored =
      step.Entry == NO_ENTRY ? std::string(ROOT_LABEL) : x.Cat.Entries[step.Entry].Name;
  const bool converted = static_cast<bool>(x.Options.LocalText);
  std::string name = step.Name;
  for (unsigned k = 2;; ++k) {
    OutDir made;
    bool below = true;
    MaybeFailure failed = open_below(x, parent, name, made, below);
    if (parent.Target && !x.Options.DryRun && below && !made.Dir.is_open()) {
      // The export's top folder cannot be made: nothing below it could be
      // written, and each entry's own message would say the same again.
      x.Result.TargetFailed = true;
      x.Result.FoldersFailed += 1;
      x.fail(ExportFailure{FailedStep::TargetNotMade, made.Path, {}, {}, made.Why});
      return false;
    }
    if (failed) x.fail(*failed);
    if (!below) {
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
  out.Target = true;
  if (x.Options.DryRun) return out;
  out.Dir = Directory::open_trusted(directory, &out.Why);
  return out;
}

}  // namespace kelvora
