#include "viewer/extract/export_plan.h"

#include <unordered_map>
#include <unordered_set>

#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/extract/name_rules.h"

namespace kelvora {
namespace {

// The names taken in one directory of the export, folded, and for each
// name asked for the number its next twin tries first: so a folder of n
// twins is named in n steps, not n * n.
struct TakenNames {
  std::unordered_set<std::string> Taken;
  std::unordered_map<std::string, unsigned> NextNumber;
};

// A directory of the plan while its entries are added: its step, the
// length of its path below the target, and its names.
struct PlannedDirectory {
  std::size_t Step = NO_STEP;
  std::size_t PathBytes = 0;
  TakenNames Names;
};

class Planner {
 public:
  Planner(const Catalogue& c, const PlanOptions& options)
      : cat_(c), options_(options), converted_(static_cast<bool>(options.LocalText)) {
    chain_.emplace_back();  // the target
  }

  // A file at depth, refused or not.
  void add_file(EntryIndex file, std::size_t depth) {
    const CryptItem& item = cat_.Entries[file];
    plan_.FilesTotal += 1;
    plan_.BytesTotal += item.Size;
    ExportStep step{file, false, depth, {}, false};
    if (depth < chain_.size()) place(step, item.Name);
    plan_.Steps.push_back(std::move(step));
  }

  void add_files(EntryIndex folder, std::size_t depth) {
    for (EntryIndex file : folder_files(cat_, folder)) add_file(file, depth);
  }

  // A folder's directory at depth; false when it is refused.
  bool add_folder(EntryIndex folder, std::size_t depth, const std::string& stored) {
    ExportStep step{folder, true, depth, {}, false};
    if (depth >= chain_.size() || !place(step, stored)) {
      plan_.FoldersRefused += 1;
      return false;
    }
    chain_.resize(depth + 1);
    PlannedDirectory made;
    made.Step = plan_.Steps.size();
    made.PathBytes = path_bytes(depth, step.Name);
    chain_.push_back(std::move(made));
    plan_.Steps.push_back(std::move(step));
    return true;
  }

  // The folders below a tree node, each with its files, their directories
  // at depth and below.
  void add_subfolders(TreeNodeIndex node, std::size_t depth) {
    if (node == NO_NODE) return;
    walk_tree(cat_, node, [&](TreeNodeIndex child, std::size_t level) {
      const EntryIndex entry = tree_item_entry(cat_, child);
      if (entry == NO_ENTRY || !add_folder(entry, depth + level, cat_.Entries[entry].Name))
        return TreeStep::SkipChildren;
      add_files(entry, depth + level + 1);
      return TreeStep::Descend;
    });
  }

  // A folder with its files and sub-folders, its directory at depth.
  void add_tree(EntryIndex folder, std::size_t depth) {
    if (!add_folder(folder, depth, cat_.Entries[folder].Name)) return;
    add_files(folder, depth + 1);
    add_subfolders(cat_.Entries[folder].TreeItem, depth + 1);
  }

  void add_root_label() { add_folder(NO_ENTRY, 0, ROOT_LABEL); }

  void note_orphan(EntryIndex folder) {
    const std::string& stored = cat_.Entries[folder].Name;
    plan_.Notes.push_back({PlanNoteKind::Orphaned, folder, NO_STEP, NO_STEP,
                           converted_ ? options_.LocalText(stored) : stored, nullptr});
  }

  ExportPlan take() { return std::move(plan_); }

 private:
  std::size_t path_bytes(std::size_t depth, const std::string& name) const {
    const std::size_t above = chain_[depth].PathBytes;
    return above + (above ? 1 : 0) + name.size();
  }

  // Gives a step its final name in the directory at its depth, or notes
  // why it has none.  The chain is cut to the step's directory first.
  bool place(ExportStep& step, const std::string& stored) {
    chain_.resize(step.Depth + 1);
    PlannedDirectory& dir = chain_.back();
    const std::string written =
        converted_ && step.Entry != NO_ENTRY ? options_.LocalText(stored) : stored;
    const std::size_t own_step = plan_.Steps.size();
    if (const char* why = entry_name_reason(written, converted_)) {
      plan_.Notes.push_back({PlanNoteKind::Refused, step.Entry, dir.Step,
                             step.IsFolder ? NO_STEP : own_step, written, why});
      return false;
    }
    std::string name = written;
    const std::string wanted = folded_name(written, converted_);
    std::string key = wanted;
    unsigned number = 0;
    if (dir.Names.Taken.count(key)) {
      unsigned& next = dir.Names.NextNumber.try_emplace(wanted, 2).first->second;
      do {
        number = next++;
        name = numbered_name(written, number, step.IsFolder, converted_);
        key = folded_name(name, converted_);
      } while (dir.Names.Taken.count(key));
      step.Renamed = true;
    }
    if (path_bytes(step.Depth, name) > MAX_BUILT_PATH) {
      plan_.Notes.push_back({PlanNoteKind::TooLong, step.Entry, dir.Step,
                             step.IsFolder ? NO_STEP : own_step, written, nullptr});
      return false;
    }
    dir.Names.Taken.insert(std::move(key));
    if (step.Renamed)
      plan_.Notes.push_back(
          {PlanNoteKind::Renamed, step.Entry, dir.Step, own_step, written, nullptr, number});
    step.Name = std::move(name);
    return true;
  }

  const Catalogue& cat_;
  const PlanOptions& options_;
  const bool converted_;
  // chain_[0] is the target, chain_[d + 1] the folder of depth d being
  // filled.
  std::vector<PlannedDirectory> chain_;
  ExportPlan plan_;
};

}  // namespace

ExportPlan plan_selection(const Catalogue& c, const PlanOptions& options,
                          const std::vector<EntryIndex>& entries) {
  Planner planner(c, options);
  for (EntryIndex entry : entries) {
    if (entry >= c.Entries.size()) continue;
    if (c.Entries[entry].is_file())
      planner.add_file(entry, 0);
    else
      planner.add_tree(entry, 0);
  }
  return planner.take();
}

ExportPlan plan_whole_cd(const Catalogue& c, const PlanOptions& options) {
  Planner planner(c, options);
  planner.add_root_label();
  for (TreeNodeIndex n = c.FirstTopLevel; n != NO_NODE; n = tree_next_sibling(c, n)) {
    const EntryIndex entry = c.Nodes[n].Entry;
    if (entry >= c.Entries.size()) continue;
    if (c.Entries[entry].is_root()) {
      planner.add_files(entry, 1);
      planner.add_subfolders(n, 1);
      continue;
    }
    // A folder whose parent is no entry of the CD goes below Kelvora too.
    planner.note_orphan(entry);
    planner.add_tree(entry, 1);
  }
  return planner.take();
}

void report_plan_notes(const Catalogue& c, const ExportPlan& plan) {
  for (const PlanNote& note : plan.Notes) {
    const std::string& stored =
        note.Entry < c.Entries.size() ? c.Entries[note.Entry].Name : std::string(ROOT_LABEL);
    switch (note.Kind) {
      case PlanNoteKind::Refused:
        show_error(EXPORT_NAME_REFUSED, shown_name(stored.c_str()), note.Reason);
        break;
      case PlanNoteKind::TooLong:
        show_error(EXPORT_PATH_TOO_LONG, shown_name(stored.c_str()));
        break;
      case PlanNoteKind::Renamed: {
        // Said in the stored name's code page, as every report is.
        const bool folder = plan.Steps[note.Step].IsFolder;
        const std::string shown = numbered_name(stored, note.Number, folder, false);
        if (folder)
          show_error(FOLDER_EXPORTED_RENAMED, stored.c_str(), shown.c_str());
        else
          show_error(EXPORTED_RENAMED, stored.c_str(), shown.c_str(),
                     "another entry of this export has its name");
        break;
      }
      case PlanNoteKind::Orphaned:
        show_error(FOLDER_WITHOUT_PARENT, stored.c_str(), ROOT_LABEL);
        break;
    }
  }
}

}  // namespace kelvora
