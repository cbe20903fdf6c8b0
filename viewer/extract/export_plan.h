// The plan of one export: every directory and file it writes, in the order
// it writes them, with each name as it is written.  The viewer's Export,
// View/Open, the tool's extract and test, and the web page's export all
// write what a plan says, so that they agree on order, names and refusals.
//
// The order is the viewer's: a folder, then its own files in catalogue
// order, then its sub-folders depth first in the tree's order.  So
// directories come parents first, and a writer needs to hold only the chain
// down to the folder it is writing.
//
// Names are checked while the plan is built, after any conversion of their
// code page, and each refusal is reported there, once: a refused file stays
// as a step without pieces (it counts as failed where it would have been
// written), a refused folder is left out with everything below it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "viewer/catalogue/catalogue.h"

namespace kelvora {

struct Extractor;

// One directory to make or one file to write.
struct ExportStep {
  // The entry; NO_ENTRY for the CD's own folder (ROOT_LABEL) that a
  // whole-CD export writes everything into.
  EntryIndex Entry = NO_ENTRY;
  bool IsFolder = false;
  // How many folders of the plan lie above it: 0 directly in the target.
  std::size_t Depth = 0;
  // The name as written, split at its separators; empty when refused.
  std::vector<std::string> Pieces;

  bool refused() const { return Pieces.empty(); }
};

struct ExportPlan {
  std::vector<ExportStep> Steps;
  std::uint32_t FoldersRefused = 0;  // left out, with what lies below them
  std::uint32_t FilesTotal = 0;      // file steps, refused ones included
  std::uint64_t BytesTotal = 0;      // what the file steps' entries hold
};

// A selection in the given order: a folder (or a CD root) with its files
// and sub-folders below the target, a file into the target itself.
ExportPlan plan_selection(const Extractor& x, const std::vector<EntryIndex>& entries);

// A folder's own files, into the target itself.
ExportPlan plan_folder_files(const Extractor& x, EntryIndex folder);

// The folders below a tree node, each with its files, below the target.
ExportPlan plan_subfolders(const Extractor& x, TreeNodeIndex node);

// The whole CD into ROOT_LABEL below the target: the files and sub-folders
// of every CD root, and each folder that has no parent on the CD (said).
ExportPlan plan_whole_cd(const Extractor& x);

}  // namespace kelvora
