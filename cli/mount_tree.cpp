/*
 * Turns the whole CD's export plan into numbered nodes and finds them again by name, by path, or
 * back up to a path. build_mount_tree walks the plan's steps in order, keeping a chain of the
 * folders open at each depth, so each kept step is hung under the last folder one level above it.
 * Each node's index is its place in Nodes, with the root first. Lookups walk each folder's ByName
 * map downward, and path_of follows Parent links upward.
 */
#include "cli/mount_tree.h"

#include <algorithm>

#include "viewer/base/messages.h"
#include "viewer/extract/export_plan.h"
#include "viewer/extract/name_rules.h"

namespace kelvora::cli {
namespace {

// An empty folder is the root, so "" and "a.txt" give "a.txt", while "Kelvora" and "a.txt" give
// "Kelvora/a.txt".
std::string joined(const std::string& folder, const std::string& name) {
  return folder.empty() ? name : folder + "/" + name;
}

// What the plan decided, as the line said when the CD is mounted.
std::string note_text(const MountTree& tree, const ExportPlan& plan, const PlanNote& note,
                      const std::vector<MountNodeIndex>& node_of_step) {
  // The folder's path only for a note: built for every entry, it would
  // cost a deep tree the square of its depth.
  const std::string folder =
      note.Folder == NO_STEP ? std::string() : tree.path_of(node_of_step[note.Folder]);
  const std::string where = joined(folder, shown_name(note.Name.c_str()));
  switch (note.Kind) {
    case PlanNoteKind::Refused:
      return where + " is left out: " + note.Reason + ".";
    case PlanNoteKind::TooLong:
      return where + " is left out: its path would be longer than " +
             std::to_string(MAX_BUILT_PATH) + " bytes.";
    // The note keeps the stored name, and the step holds the numbered name the tree shows.
    case PlanNoteKind::Renamed:
      return where + " is shown as " + plan.Steps[note.Step].Name +
             ": an earlier entry of its folder has its name.";
    case PlanNoteKind::Orphaned:
      break;
  }
  // Orphaned notes reach this line, as does any kind the switch does not return for.
  return where + " has no parent folder on the CD: it is shown in " + ROOT_LABEL + ".";
}

}  // namespace

// An index past Nodes finds nothing. A file has an empty ByName, so nothing is found below it.
MountNodeIndex MountTree::child(MountNodeIndex folder, std::string_view name) const {
  if (folder >= Nodes.size()) return NO_MOUNT_NODE;
  const auto& names = Nodes[folder].ByName;
  auto found = names.find(std::string(name));
  return found == names.end() ? NO_MOUNT_NODE : found->second;
}

// Leading, doubled and trailing slashes are skipped, so "" and "/" give the root. The first
// missing name gives NO_MOUNT_NODE and ends the walk. For "/K/a": 'K' is looked up under the root,
// then 'a' under K.
MountNodeIndex MountTree::find(std::string_view path) const {
  MountNodeIndex node = MOUNT_ROOT;
  std::size_t at = 0;
  while (node != NO_MOUNT_NODE && at < path.size()) {
    if (path[at] == '/') {
      ++at;
      continue;
    }
    // With no further slash, find gives npos, and min clamps it to the path's end.
    const std::size_t end = std::min(path.find('/', at), path.size());
    node = child(node, path.substr(at, end - at));
    at = end;
  }
  return node;
}

std::string MountTree::path_of(MountNodeIndex node) const {
  std::vector<const std::string*> names;
  // The climb stops at the root, or at an index past Nodes, so both the root and NO_MOUNT_NODE
  // give "".
  for (; node != MOUNT_ROOT && node < Nodes.size(); node = Nodes[node].Parent)
    names.push_back(&Nodes[node].Name);
  std::string path;
  // Names were gathered from the node upward, so they are joined in reverse.
  for (auto it = names.rbegin(); it != names.rend(); ++it) path = joined(path, **it);
  return path;
}

MountTree build_mount_tree(const Catalogue& catalogue, const NameConverter& utf8) {
  const ExportPlan plan = plan_whole_cd(catalogue, PlanOptions{utf8});
  MountTree tree;
  // Pushed first, so the mount point is MOUNT_ROOT, index 0.
  tree.Nodes.emplace_back().Folder = true;  // the mount point
  std::vector<MountNodeIndex> node_of_step(plan.Steps.size(), NO_MOUNT_NODE);
  std::vector<MountNodeIndex> chain;  // chain[d]: the folder at depth d
  for (std::size_t i = 0; i < plan.Steps.size(); ++i) {
    const ExportStep& step = plan.Steps[i];
    // A step deeper than the chain lies under a folder that was skipped, so a refused folder drops
    // its whole subtree. For example, a folder refused at depth 1 leaves the chain at size 1, and
    // its children at depth 2 fail 2 > 1.
    if (step.Depth > chain.size() || step.refused()) continue;
    // Closes the folders deeper than this step, so that chain.back() is its parent.
    chain.resize(step.Depth);
    const MountNodeIndex folder = chain.empty() ? MOUNT_ROOT : chain.back();
    const MountNodeIndex index = static_cast<MountNodeIndex>(tree.Nodes.size());
    MountNode node;
    node.Name = step.Name;
    node.Parent = folder;
    node.Folder = step.IsFolder;
    node.Entry = step.Entry;
    node.Size = step.IsFolder || step.Entry == NO_ENTRY ? 0 : catalogue.Entries[step.Entry].Size;
    tree.Nodes.push_back(std::move(node));
    // Taken only after push_back, which may move Nodes.
    MountNode& parent = tree.Nodes[folder];
    parent.Children.push_back(index);
    parent.ByName.emplace(step.Name, index);
    node_of_step[i] = index;
    if (step.IsFolder) {
      // Counted for the folder's link count, 2 plus its sub-folders.
      parent.SubFolders += 1;
      chain.push_back(index);
    }
  }
  // Written once every node exists, so node_of_step can name any kept folder.
  for (const PlanNote& note : plan.Notes)
    tree.Notes.push_back(note_text(tree, plan, note, node_of_step));
  return tree;
}

}  // namespace kelvora::cli
