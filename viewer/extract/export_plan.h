// The plan of one export: every directory and file it writes, in the order
// it writes them, each under its final name.  The plan alone decides where
// an entry lands: which names are refused (and why), the name of each
// twin, the limits of a name and of a path, and where a folder without a
// parent goes.  The viewer's Export and View/Open, the tool's extract, test
// and mount, and the page's export (folder and .zip) take its names and
// decide none of their own, so they show the same tree for any CD.
//
// The order is the viewer's: a folder, then its own files in catalogue
// order, then its sub-folders depth first in the tree's order.  So
// directories come parents first, and a writer needs to hold only the chain
// down to the folder it is writing.
//
// Names are checked after any conversion of their code page (see
// name_rules.h).  Within a folder every final name is unique, letter case
// folded: the later of two entries of one name is "name (2).ext", the next
// "name (3).ext", numbered in time linear in the entries however many
// twins there are.  A path below the target is at most MAX_BUILT_PATH
// bytes.  A refused file stays as a step without a name (it counts as
// failed where it would have been written); a refused folder is left out
// with everything below it.  What the plan refused or renamed is in its
// notes, said once by the front end (report_plan_notes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "viewer/catalogue/catalogue.h"

namespace kelvora {

// How a plan's names are written.
struct PlanOptions {
  // Turns a stored 8-bit name into the name written (a code-page
  // conversion); empty keeps the stored bytes.
  std::function<std::string(const std::string&)> LocalText;
};

constexpr std::size_t NO_STEP = static_cast<std::size_t>(-1);

// One directory to make or one file to write.
struct ExportStep {
  // The entry; NO_ENTRY for the CD's own folder (ROOT_LABEL) that a
  // whole-CD export writes everything into.
  EntryIndex Entry = NO_ENTRY;
  bool IsFolder = false;
  // How many folders of the plan lie above it: 0 directly in the target.
  std::size_t Depth = 0;
  // The final name as written; empty when refused.
  std::string Name;
  // Numbered: an earlier entry of its folder has its name.
  bool Renamed = false;

  bool refused() const { return Name.empty(); }
};

enum class PlanNoteKind {
  Refused,   // the name cannot be written (Reason says why)
  TooLong,   // its path would be longer than MAX_BUILT_PATH
  Renamed,   // written as the step's Name
  Orphaned,  // a folder without a parent on the CD, written below ROOT_LABEL
};

// Something the plan decided that the user is told.
struct PlanNote {
  PlanNoteKind Kind;
  EntryIndex Entry;
  // The step of the folder it lands in (NO_STEP: the target), and its own
  // step (NO_STEP for a refused folder).
  std::size_t Folder = NO_STEP;
  std::size_t Step = NO_STEP;
  std::string Name;              // its name as written, before numbering
  const char* Reason = nullptr;  // Refused
  unsigned Number = 0;           // Renamed: the k of "name (k).ext"
};

struct ExportPlan {
  std::vector<ExportStep> Steps;
  std::vector<PlanNote> Notes;
  std::uint32_t FoldersRefused = 0;  // left out, with what lies below them
  std::uint32_t FilesTotal = 0;      // file steps, refused ones included
  std::uint64_t BytesTotal = 0;      // what the file steps' entries hold
};

// A selection in the given order: a folder (or a CD root) with its files
// and sub-folders below the target, a file into the target itself.
ExportPlan plan_selection(const Catalogue& c, const PlanOptions& options,
                          const std::vector<EntryIndex>& entries);

// The whole CD into ROOT_LABEL below the target: the files and sub-folders
// of every CD root, and each folder that has no parent on the CD.
ExportPlan plan_whole_cd(const Catalogue& c, const PlanOptions& options);

// Says each of the plan's notes through the message table, in its order.
void report_plan_notes(const Catalogue& c, const ExportPlan& plan);

}  // namespace kelvora
