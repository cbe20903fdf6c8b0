// What failed in an export or a read of an entry: made by the call that
// failed, with the entry, the step and the system's reason, and carried up
// unchanged to the front end's edge, which says it through the message
// table (report_failure) or keeps it to itself (View/Open).  Nothing below
// that edge reports a failure of its own.
#pragma once

#include <optional>
#include <string>

namespace kelvora {

enum class FailedStep {
  NoDataFile,          // the entry names no data file
  DataFileRefused,     // its name would leave the CD's directory (Reason)
  DataFileNotInImage,  // the image cannot give it (Reason is the image's)
  DataFileNotOpened,   // missing, or no regular file
  DataFileTooShort,    // it ends before the entry's bytes do
  DataFileNotRead,     // the system failed a read
  CdDirectoryTooLong,  // the viewer's limit on the CD's directory
  FileNotCreated,      // the export's file could not be made or named
  FileNotWritten,      // its bytes could not all be written
  IntoLink,            // a link stands where a directory goes (Subject)
  DirectoryNotMade,    // a directory could not be made (Subject)
  // The target, or a directory or file directly in it, could not be made
  // (Subject; Name when a file): the export stops there.
  TargetNotMade,
};

struct ExportFailure {
  FailedStep Step;
  std::string Subject;  // the data file or the directory the step was about
  std::string Name;     // the entry's stored name
  std::string Where;    // its place below the target ("Kelvora/Docs/a.txt")
  std::string Reason;   // the system's (or the image's) reason, or ours
};

// No failure, or the one that stopped the call.
using MaybeFailure = std::optional<ExportFailure>;

// Says a failure through the message table, in the texts the viewer has
// always shown; detailed (the tool) adds where and the system's reason.
void report_failure(const ExportFailure& failure, bool detailed);

}  // namespace kelvora
