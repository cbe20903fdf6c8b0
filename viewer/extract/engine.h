// The extraction engine: writes the decrypted contents of file entries into
// directories, a folder's own files first and then its sub-folders in the
// tree's order, creating the directory tree as it goes.
//
// Where each entry lands, under which name, and which entries are refused
// is the export plan's (export_plan.h); the engine writes what it says.
// It decides only what to do with a file that was on disk before (see
// ExistingFiles), and never lets two entries of the export share a file or
// a directory (a name the file system folds into another: the later is
// numbered).
//
// Everything below the target goes through viewer/base/directory.h: each
// directory is opened relative to its parent and held open while its
// children are made, no link below the target is ever followed, and each
// file is written under a temporary name and put under its own only when it
// is complete, so that a failed or stopped entry leaves an earlier file of
// that name exactly as it was.  Two entries of one export never land on one
// file.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "viewer/base/directory.h"
#include "viewer/base/file_system.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/container/viewer_file.h"
#include "viewer/extract/damaged_read.h"
#include "viewer/extract/data_files.h"
#include "viewer/extract/export_failure.h"
#include "viewer/extract/file_observer.h"
#include "viewer/extract/name_rules.h"

namespace kelvora {

// The viewer's limit on the length of the CD's directory.
constexpr std::size_t MAX_VIEWER_DIRECTORY = 254;

// What an export has done so far; handed to the progress callback.
struct ExportProgress {
  std::uint32_t FilesDone = 0;   // files finished, written or failed
  std::uint32_t FilesTotal = 0;  // files the export will try
  std::uint64_t BytesDone = 0;
  std::uint64_t BytesTotal = 0;
  std::string CurrentName;  // entry being written
};

// What an export does with a file of an entry's name that was there before
// it started.
enum class ExistingFiles {
  Replace,  // replaced once the new file is complete (the viewer's way)
  Skip,     // kept; the entry is not written
  Rename,   // kept; the entry is written as "name (2).ext"
};

// What an export did.
struct ExportResult {
  std::uint32_t FilesWritten = 0;
  std::uint32_t FilesFailed = 0;     // each reported with its message
  std::uint32_t FoldersFailed = 0;   // directories not made or names refused
  std::uint32_t FilesReplaced = 0;   // written over a file that was there before
  std::uint32_t FilesSkipped = 0;    // not written: a file of the name was there
  std::uint32_t FilesRenamed = 0;    // written under another name (each said)
  std::uint32_t FoldersRenamed = 0;  // made under another name (each said)
  std::uint64_t BytesWritten = 0;
  // Files that did not read whole (ReadDamaged): dropped ones are failed
  // too, salvaged ones written too.
  std::uint32_t FilesDamaged = 0;
  bool Aborted = false;  // stopped through ExportAborted
  // The target, or a folder or file directly in it, could not be made: said
  // once, and nothing more was tried.
  bool TargetFailed = false;
  // Each data file that could not be opened, and how many of the files
  // tried it holds (failed too).  The tool says each once.
  std::map<std::string, std::uint32_t> DataFilesMissing;

  bool all_done() const {
    return FilesFailed == 0 && FoldersFailed == 0 && FilesDamaged == 0 && !Aborted && !TargetFailed;
  }
};

// What one export is asked to do, fixed for its length.
struct ExportOptions {
  // Called after each file and each 1 MiB chunk; may be empty.
  std::function<void(const ExportProgress&)> OnProgress;
  // Set by another thread to stop the export between files or chunks.
  const std::atomic<bool>* ExportAborted = nullptr;
  // Make the viewer's drive and directory, and the export's directories,
  // the process's current ones as the viewer does (current_directory.h).
  // Off in tools that must not change their working directory.
  bool ChangeCurrentDirectory = false;
  // Read data files but write nothing (verifying a CD).
  bool DryRun = false;
  // Where each failure goes as it happens (an entry not written, a
  // directory not made, a data file not read): empty says it through the
  // message table (report_failure); View/Open keeps its failures to itself.
  std::function<void(const ExportFailure&)> OnFailure;
  // Turns a stored 8-bit name into the name written on this platform's file
  // system (a code-page conversion); empty keeps the stored bytes.  The
  // plan's checks run on what it returns.
  std::function<std::string(const std::string&)> LocalText;
  // A file of an entry's name that is there already.
  ExistingFiles Existing = ExistingFiles::Replace;
  // Add the entry's path and the system's reason to each message (the
  // tool); the viewer's boxes keep their texts.
  bool Detailed = false;
  // The viewer's limit of 254 characters on the CD's directory.
  bool LimitViewerDirectory = true;
  // Told of every file and folder as it is written (fixity records); may
  // be null.  Paths are given below the export's target.
  FileObserver* Observer = nullptr;
  // Read a disc that may be damaged (damaged_read.h): failed reads retried
  // sector by sector, a file that stays unreadable in places dropped, or
  // with Salvage written with zeros there, and said with its ranges.  Off,
  // a read error fails the file as the viewer's Export does.
  bool ReadDamaged = false;
  DamagedReading Reading;
  bool Salvage = false;
  // Read the files' data in the order it lies on the disc (data file, then
  // offset), writing the same tree and reporting in the same order.
  bool DiscOrder = false;
  // The folders are made first and each is held open until its files are
  // read: an export of more folders than this (the open files a process
  // may have) is read in the plan's order.
  std::size_t MostHeldFolders = 400;
};

// One export: what it reads, its options, and what it has done so far.
// The catalogue, viewer file and key must outlive it.
struct Extractor {
  const ViewerFile& Viewer;
  const Catalogue& Cat;
  const char* ContentKey;  // after the password gate: the password
  const ExportOptions Options;
  // The target the observer's paths are given below.
  std::string ObservedBase;

  ExportProgress Progress;
  ExportResult Result;
  // With ReadDamaged: every file that did not read whole, in the order
  // read.
  std::vector<DamagedFile> DamagedFiles;

  // What this export has made: the files written and the directories of
  // its folders, known by identity so that names the file system folds into
  // one (letter case) are caught as well as equal ones.
  std::set<FileIdentity> Written;
  std::set<FileIdentity> Claimed;
  OpenDataFile Data;

  Extractor(const ViewerFile& viewer, const Catalogue& catalogue, const char* key,
            ExportOptions options = {})
      : Viewer(viewer), Cat(catalogue), ContentKey(key), Options(std::move(options)) {}

  bool aborted() const;
  // Hands a failure to the front end (ExportOptions::OnFailure).
  void fail(const ExportFailure& failure) const;
  void report_progress();
  // Finishes one file in the progress and the result; 1 when written.
  int file_done(bool written, std::uint32_t size);
  // Finishes one entry not written because a file of its name was kept.
  int file_skipped();
};

// Creates every directory of path that does not exist yet.  The first piece
// (a drive such as C: on Windows, the root elsewhere) is taken as it is.
// Returns 1, or 0 after the plain DIRECTORY_NOT_MADE box naming the
// directory that could not be made; earlier directories stay.
int make_dir_path(const std::string& path);

// Writes one file entry into directory under its name.  Returns 1 when the
// file was written whole, 0 after its message.
int extract_file(Extractor& x, EntryIndex entry, const std::string& directory);

// Writes a folder (or the whole CD) as target/Name with all its sub-folders.
// Returns 1 always, as the viewer does; the outcome is in x.Result.
int export_folder(Extractor& x, EntryIndex folder, const std::string& target);

// Exports the whole CD as target/Kelvora: the files and sub-folders of every
// CD root, and any folder that has no parent on the CD (reported), so that
// nothing is written beside Kelvora whatever the catalogue says.
void export_whole_cd(Extractor& x, const std::string& target);

// Exports a selection in the given order: a folder (or the CD's root) as
// target/Name with all its sub-folders, a file into target itself.  The one
// export of the tree's folder, the list's rows and the tool's paths: one
// progress total, one abort check between entries.  The outcome is in
// x.Result.
void export_selection(Extractor& x, const std::vector<EntryIndex>& entries,
                      const std::string& target);

// Writes (or, verifying, reads) each file entry into directory as if each
// were exported alone, so that files of one name from different folders
// are not numbered against each other: the tool's test, which reads every
// file of the catalogue, in the disc's order where asked.
void export_each_file(Extractor& x, const std::vector<EntryIndex>& files,
                      const std::string& directory);

}  // namespace kelvora
