#include "viewer/extract/export_plan.h"

#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/extract/engine.h"

namespace kelvora {
namespace {

class Planner {
 public:
  explicit Planner(const Extractor& x) : x_(x), cat_(x.Cat) {}

  // A file at depth, refused or not.
  void add_file(EntryIndex file, std::size_t depth) {
    const CryptItem& item = cat_.Entries[file];
    plan_.Steps.push_back({file, false, depth, pieces(item)});
    plan_.FilesTotal += 1;
    plan_.BytesTotal += item.Size;
  }

  void add_files(EntryIndex folder, std::size_t depth) {
    for (EntryIndex file : folder_files(cat_, folder)) add_file(file, depth);
  }

  // A folder's directory at depth; false when its name is refused.
  bool add_folder(EntryIndex folder, std::size_t depth) {
    std::vector<std::string> written = pieces(cat_.Entries[folder]);
    if (written.empty()) {
      plan_.FoldersRefused += 1;
      return false;
    }
    plan_.Steps.push_back({folder, true, depth, std::move(written)});
    return true;
  }

  // The folders below a tree node, each with its files, their directories
  // at depth and below.
  void add_subfolders(TreeNodeIndex node, std::size_t depth) {
    if (node == NO_NODE) return;
    walk_tree(cat_, node, [&](TreeNodeIndex child, std::size_t level) {
      const EntryIndex entry = tree_item_entry(cat_, child);
      if (entry == NO_ENTRY || !add_folder(entry, depth + level)) return TreeStep::SkipChildren;
      add_files(entry, depth + level + 1);
      return TreeStep::Descend;
    });
  }

  // A folder with its files and sub-folders, its directory at depth.
  void add_tree(EntryIndex folder, std::size_t depth) {
    if (!add_folder(folder, depth)) return;
    add_files(folder, depth + 1);
    add_subfolders(cat_.Entries[folder].TreeItem, depth + 1);
  }

  void add_root_label() { plan_.Steps.push_back({NO_ENTRY, true, 0, {ROOT_LABEL}}); }

  ExportPlan take() { return std::move(plan_); }

 private:
  // The name an entry is written under on this platform, in pieces, or
  // empty after its refusal was reported.
  std::vector<std::string> pieces(const CryptItem& item) const {
    const bool converted = static_cast<bool>(x_.LocalText);
    const char* reason = nullptr;
    std::vector<std::string> written =
        name_pieces(converted ? x_.LocalText(item.Name) : item.Name, converted, &reason);
    if (written.empty())
      show_error(EXPORT_NAME_REFUSED, shown_name(item.Name.c_str()),
                 reason ? reason : NAME_NOT_WRITABLE);
    return written;
  }

  const Extractor& x_;
  const Catalogue& cat_;
  ExportPlan plan_;
};

}  // namespace

ExportPlan plan_selection(const Extractor& x, const std::vector<EntryIndex>& entries) {
  Planner planner(x);
  for (EntryIndex entry : entries) {
    if (entry >= x.Cat.Entries.size()) continue;
    if (x.Cat.Entries[entry].is_file())
      planner.add_file(entry, 0);
    else
      planner.add_tree(entry, 0);
  }
  return planner.take();
}

ExportPlan plan_folder_files(const Extractor& x, EntryIndex folder) {
  Planner planner(x);
  if (folder < x.Cat.Entries.size()) planner.add_files(folder, 0);
  return planner.take();
}

ExportPlan plan_subfolders(const Extractor& x, TreeNodeIndex node) {
  Planner planner(x);
  planner.add_subfolders(node, 0);
  return planner.take();
}

ExportPlan plan_whole_cd(const Extractor& x) {
  const Catalogue& c = x.Cat;
  Planner planner(x);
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
    show_error(FOLDER_WITHOUT_PARENT, c.Entries[entry].Name.c_str(), ROOT_LABEL);
    planner.add_tree(entry, 1);
  }
  return planner.take();
}

}  // namespace kelvora
