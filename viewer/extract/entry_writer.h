// The writer of an export: the directories of its folders, each opened
// relative to its parent and never through a link, and the copy of one file
// entry into one of them under the plan's name (write_file_entry), written
// under a temporary name and put under its own only when complete.  It
// decides only what to do with a file that was on disk before
// (ExportOptions::Existing) and, as the last guard, never lets two entries
// of the export share a file or a directory.
#pragma once

#include <string>

#include "viewer/base/directory.h"
#include "viewer/extract/engine.h"
#include "viewer/extract/export_plan.h"

namespace kelvora {

// A directory of the export: the handle everything below it goes through
// (closed when it could not be made or opened, and then why), its path, and
// its place below the target in stored names ("Kelvora/Docs"), for messages.
struct OutDir {
  Directory Dir;
  std::string Path;
  std::string Shown;
  std::string Why;
  std::string WhyAt;    // the directory on the target's way that failed, if not Path
  bool Target = false;  // the export's target: a failure in it stops the export
};

// The target the user chose, made when it is missing and opened.  It is
// trusted: a link on its way is followed.
OutDir open_target(const Extractor& x, const std::string& target);

// A directory that exists (View/Open's temporary one, the tool's test),
// trusted and opened.
OutDir open_existing(const Extractor& x, const std::string& directory);

// Makes the directory of a folder step below parent under the plan's name;
// false when nothing can be written below it (reported).
bool make_folder(Extractor& x, const ExportStep& step, const OutDir& parent, OutDir& sub);

// Copies one file entry into out under the plan's name (or reads it whole
// in a dry run), finishing it in the progress and the result.  Returns 1
// when written.
int write_file_entry(Extractor& x, const ExportStep& step, const OutDir& out);

// Makes the process's current directory follow the export, where the
// viewer asks for it (current_directory.h).
void enter(const Extractor& x, const std::string& directory);

}  // namespace kelvora
