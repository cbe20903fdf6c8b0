#include "cli/commands.h"

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <map>
#include <string>

#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "viewer/catalogue/file_list.h"
#include "viewer/catalogue/properties.h"
#include "viewer/extract/engine.h"
#include "viewer/base/codepage.h"
#include "viewer/base/json_writer.h"

namespace kelvora::cli {
namespace {

const char* kind_name(const CryptItem& item) {
  return item.is_root() ? "root" : item.is_folder() ? "folder" : "file";
}

std::string flags_text(std::uint32_t value, const std::vector<std::string>& names, int digits) {
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%0*x", digits, value);
  std::string text = hex;
  for (const std::string& n : names) text += " " + n;
  return text;
}

// The catalogue's outcome folded into an exit code: a damaged catalogue
// outweighs single failures.
int outcome(const CdSession& session, bool failures) {
  if (session.Damaged) return EXIT_DAMAGED;
  return failures ? EXIT_SOME_FAILED : EXIT_ALL_DONE;
}

// Levels of the text listing shown by indenting.
constexpr int MAX_INDENT = 16;

// The entry at a path as kelvora list names it ("Kelvora/Docs/a.txt"),
// found by walking down the tree from the top: each level looks at the
// children of one folder only.
EntryIndex find_entry(const CdSession& s, const std::string& wanted) {
  const Catalogue& c = s.Cat;
  std::vector<std::string> labels;
  for (std::size_t start = 0;;) {
    const std::size_t slash = wanted.find('/', start);
    labels.push_back(wanted.substr(start, slash == std::string::npos ? slash : slash - start));
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  TreeNodeIndex parent = NO_NODE;
  EntryIndex found = NO_ENTRY;
  for (std::size_t level = 0; level < labels.size(); ++level) {
    const bool last = level + 1 == labels.size();
    found = NO_ENTRY;
    TreeNodeIndex next = NO_NODE;
    for (TreeNodeIndex n = tree_first_child(c, parent); n != NO_NODE; n = tree_next_sibling(c, n))
      if (s.utf8(c.Nodes[n].Label) == labels[level]) {
        next = n;
        found = c.Nodes[n].Entry;
        break;
      }
    if (last && parent != NO_NODE) {
      // A file of that name counts when it comes first in the catalogue.
      for (EntryIndex file : folder_files(c, c.Nodes[parent].Entry))
        if (s.utf8(c.Entries[file].Name) == labels[level]) {
          if (found == NO_ENTRY || file < found) found = file;
          break;
        }
    }
    if (last) return found;
    if (next == NO_NODE) return NO_ENTRY;
    parent = next;
  }
  return found;
}

// "; 2 existing files replaced" and the like, for the closing line.
std::string count_text(std::uint32_t count, const char* one, const char* many, const char* what) {
  if (count == 0) return {};
  return "; " + std::to_string(count) + " " + (count == 1 ? one : many) + " " + what;
}

// The files of each data file that could not be opened, for the closing
// line: the data file was named once when it failed.
std::string missing_data_text(const CdSession& session,
                              const std::map<std::string, std::uint32_t>& missing) {
  std::string text;
  for (const auto& [data_file, count] : missing)
    text += count_text(count, "file", "files",
                       ("not read: their data file " + terminal_text(session.utf8(data_file)) +
                        " cannot be opened")
                           .c_str());
  return text;
}

}  // namespace

std::string entry_path(const CdSession& session, EntryIndex entry, bool well_formed) {
  const Catalogue& c = session.Cat;
  if (entry >= c.Entries.size()) return {};
  const CryptItem& item = c.Entries[entry];
  TreeNodeIndex node = item.is_file() ? find_tree_item(c, item.ParentId) : item.TreeItem;
  if (node == NO_NODE) return {};
  // Up the tree, giving up once the path is longer than any that extract
  // writes: a chain of folders as deep as the catalogue is long costs no
  // more than that per entry.
  std::vector<const std::string*> labels;
  std::size_t length = 0;
  if (item.is_file()) {
    labels.push_back(&item.Name);
    length += item.Name.size() + 1;
  }
  for (; node != NO_NODE; node = c.Nodes[node].Parent) {
    labels.push_back(&c.Nodes[node].Label);
    length += c.Nodes[node].Label.size() + 1;
    if (length > MAX_BUILT_PATH) return {};
  }
  std::string path;
  for (auto it = labels.rbegin(); it != labels.rend(); ++it) {
    if (!path.empty()) path += '/';
    path += well_formed ? session.well_formed_utf8(**it) : session.utf8(**it);
  }
  return path;
}

int run_info(const CdOptions& options) {
  CdSession s;
  // The totals are shown only once the password gate is passed.
  const bool has_password_option = options.Password || options.PasswordFile;
  int code = open_cd(options, false, s);
  if (code) return code;
  const bool has_password = (s.Viewer.Settings.Flags & FLAG_PASSWORD) != 0;
  if (has_password && has_password_option) {
    CdSession unlocked;
    code = open_cd(options, true, unlocked);
    if (code) return code;
    s.Unlocked = true;
  }
  const VIEWER_TRAILER& t = s.Viewer.Trailer;
  const VIEWER_SETTINGS& st = s.Viewer.Settings;
  // A viewer file in an image is named by the image.
  const std::string viewer_path = shown_viewer_path(s.Viewer);
  std::printf("viewer file:    %s (%llu bytes)\n", terminal_text(viewer_path).c_str(),
              static_cast<unsigned long long>(s.Viewer.FileLength));
  std::printf("program image:  %u bytes\n", t.StubSize);
  std::printf("catalogue:      %u bytes, %u records\n", t.CatalogueSize, t.ItemCount);
  std::printf("licence:        %u bytes\n", t.LicenceSize);
  std::printf("settings:       %u bytes\n", t.SettingsSize);
  std::printf("background:     %u bytes\n", t.BackgroundSize);
  std::printf("logo:           %u bytes\n", t.LogoSize);
  std::printf("font:           %u bytes\n", t.FontSize);
  std::printf("flags:          %s\n", flags_text(st.Flags, flag_names(st.Flags), 8).c_str());
  std::printf("text flags:     %s\n",
              flags_text(st.TextFlags, text_flag_names(st.TextFlags), 2).c_str());
  std::printf("password:       %s\n", has_password ? "yes" : "no");
  std::printf("licence text:   %s\n", s.Viewer.LicenceText ? "yes" : "no");
  if (s.Unlocked)
    std::printf("totals:         %s\n", show_totals(s.Cat.Totals).c_str());
  else
    std::printf("totals:         (give the password to see them)\n");
  return outcome(s, false);
}

int run_list(const CdOptions& options, bool json, const DiscReadOptions& read) {
  CdSession s;
  if (int code = open_cd(options, true, s)) return code;
  RescueMap map;
  if (int code = load_rescue_map(read, s, map)) return code;
  const Catalogue& c = s.Cat;
  if (json) {
    // Written entry by entry: the whole text of a large catalogue is never
    // held at once.
    JsonWriter out;
    out.open_object().key("totals").open_object();
    out.field("bytes", c.Totals.CdBytes).field("folders", c.Totals.CdFolders);
    out.field("files", c.Totals.CdFiles).close_object().key("entries").open_array();
    for (EntryIndex e = 0; e < c.Entries.size(); ++e) {
      const CryptItem& item = c.Entries[e];
      // Names that do not convert are carried byte by byte: the JSON stays
      // UTF-8 under any code page.
      const std::string path = entry_path(s, e, true);
      out.open_object().field("id", item.Id).field("parent_id", item.ParentId);
      out.field("kind", kind_name(item)).field("name", s.well_formed_utf8(item.Name)).key("path");
      path.empty() ? out.null() : out.string(path);
      out.field("size", item.Size).field("crypt_flags", item.CryptFlags).key("data_file");
      item.is_file() && !item.DataFile.empty() ? out.string(s.well_formed_utf8(item.DataFile))
                                               : out.null();
      out.field("data_offset", item.DataOffset).close_object();
      const std::string piece = out.take();
      std::fwrite(piece.data(), 1, piece.size(), stdout);
    }
    std::printf("%s\n", out.close_array().close_object().take().c_str());
    return outcome(s, false);
  }

  // The tree as the viewer shows it: each folder's files in the list's
  // order, then its sub-folders.
  walk_tree(c, NO_NODE, [&](TreeNodeIndex node, std::size_t level) {
    const int depth = static_cast<int>(level);
    // Past a few levels the depth is a number before the line instead of
    // ever more blanks, so that the listing grows with the catalogue alone.
    std::string indent(static_cast<std::size_t>(std::min(depth, MAX_INDENT)) * 2, ' ');
    if (depth > MAX_INDENT) indent += "[level " + std::to_string(depth) + "] ";
    std::printf("%s%s/\n", indent.c_str(), terminal_text(s.utf8(c.Nodes[node].Label)).c_str());
    for (const LIST_ITEM& row : build_file_list(c, c.Nodes[node].Entry))
      std::printf("%s  %s  %s\n", indent.c_str(), terminal_text(s.utf8(row.FileName)).c_str(),
                  list_item_text(&row, 1).c_str());
    return TreeStep::Descend;
  });
  std::printf("%s\n", show_totals(c.Totals).c_str());
  return outcome(s, false);
}

int run_extract(const CdOptions& options, const ExtractOptions& extract,
                const DiscReadOptions& read) {
  Fixity fixity(extract.Fixity, options.Cd);
  if (int code = fixity.check_bag()) return code;  // before anything is read or made
  CdSession s;
  if (int code = open_cd(options, true, s)) return code;
  RescueMap map;
  if (int code = load_rescue_map(read, s, map)) return code;
  const Catalogue& c = s.Cat;

  // What to export: the named entries, or the whole CD.
  std::vector<EntryIndex> selected;
  for (std::string wanted : extract.Paths) {
    while (wanted.size() > 1 && wanted.back() == '/') wanted.pop_back();
    const EntryIndex found = find_entry(s, wanted);
    if (found == NO_ENTRY) return fail(EXIT_USAGE, "no entry at " + wanted + " (see kelvora list)");
    selected.push_back(found);
  }

  const std::string target = fixity.target(absolute_path(extract.Directory));
  if (int code = fixity.start(s, target)) return code;
  ProgressBar bar(!extract.Quiet && is_terminal(stderr));
  ExportOptions run;
  run.LocalText = [&s](const std::string& text) { return s.utf8(text); };
  run.Existing = extract.Existing;
  run.Detailed = true;
#if !defined(_WIN32)
  run.LimitViewerDirectory = false;  // the viewer's own limit, not this system's
#endif
  run.ExportAborted = &Interrupted;
  run.OnProgress = [&](const ExportProgress& p) { bar.update(p, s.utf8(p.CurrentName)); };
  run.Observer = fixity.observer();
  read_damaged(run, read, map);
  Extractor x(s.Viewer, c, s.Viewer.Settings.content_key(), std::move(run));
  stop_on_signals();
  if (selected.empty())
    export_whole_cd(x, target);
  else
    export_selection(x, selected, target);
  bar.finish();
  if (Interrupted) x.Result.Aborted = true;
  const bool recorded = fixity.finish(x.Result);
  const ExportResult& r = x.Result;
  // The target could not be made or written: its one message says all.
  if (r.TargetFailed) return outcome(s, true);
  std::printf("%s %u %s (%s) to %s", r.Aborted ? "Stopped after" : "Exported", r.FilesWritten,
              r.FilesWritten == 1 ? "file" : "files", human_bytes(r.BytesWritten).c_str(),
              terminal_text(target).c_str());
  std::string counts =
      count_text(r.FilesReplaced, "existing file", "existing files", "replaced") +
      count_text(r.FilesSkipped, "existing file", "existing files", "kept (not extracted)") +
      count_text(r.FilesRenamed, "file", "files", "written under another name") +
      count_text(r.FoldersRenamed, "folder", "folders", "made under another name") +
      (r.FilesFailed ? "; " + std::to_string(r.FilesFailed) + " failed" : std::string()) +
      missing_data_text(s, r.DataFilesMissing) +
      count_text(r.FoldersFailed, "folder", "folders", "not made") +
      count_text(r.FilesDamaged, "file", "files", "not read whole (listed below)");
  std::printf("%s.\n", counts.c_str());
  print_damaged_files(s, x.DamagedFiles, false, stdout);
  // Interrupt, termination and a closed terminal stop an extraction between
  // two chunks, the file in progress removed.
  if (Interrupted) return stopped("the file in progress was removed, the files written are kept");
  return outcome(s, !r.all_done() || !recorded);
}

int run_test(const CdOptions& options, const FixityOptions& fixity_options,
             const DiscReadOptions& read) {
  CdSession s;
  if (int code = open_cd(options, true, s)) return code;
  RescueMap map;
  if (int code = load_rescue_map(read, s, map)) return code;
  ExportOptions run;
  run.DryRun = true;
  run.Detailed = true;
  run.ExportAborted = &Interrupted;
  read_damaged(run, read, map);
  stop_on_signals();
  Fixity fixity(fixity_options, options.Cd);
  ExportResult r;
  std::vector<DamagedFile> damaged;
  if (fixity_options.any()) {
    // Records name each file by the path extract writes: the whole CD's
    // export, read without writing.
    if (int code = fixity.start(s, ".")) return code;
    ExportOptions recorded = run;
    recorded.Observer = fixity.observer();
    recorded.LocalText = [&s](const std::string& text) { return s.utf8(text); };
    Extractor whole(s.Viewer, s.Cat, s.Viewer.Settings.content_key(), std::move(recorded));
    export_whole_cd(whole, ".");
    r = whole.Result;
    damaged = std::move(whole.DamagedFiles);
  }
  // Every other file entry, shown in a folder or not, as one export: read
  // in the order of the disc, reported in the catalogue's.
  std::vector<EntryIndex> files;
  for (EntryIndex e = 0; e < s.Cat.Entries.size(); ++e)
    if (s.Cat.Entries[e].is_file() && !fixity.seen(e)) files.push_back(e);
  Extractor x(s.Viewer, s.Cat, s.Viewer.Settings.content_key(), std::move(run));
  if (!Interrupted) export_each_file(x, files, ".");
  r.FilesWritten += x.Result.FilesWritten;
  r.FilesFailed += x.Result.FilesFailed;
  r.FilesDamaged += x.Result.FilesDamaged;
  r.BytesWritten += x.Result.BytesWritten;
  for (const auto& [data_file, count] : x.Result.DataFilesMissing)
    r.DataFilesMissing[data_file] += count;
  damaged.insert(damaged.end(), x.DamagedFiles.begin(), x.DamagedFiles.end());
  const bool recorded = fixity.finish(r);
  // A checksum list on stdout stays a list that sha256sum -c reads whole.
  std::FILE* closing = fixity_options.Hashes.empty() ? stdout : stderr;
  std::fprintf(closing, "%u %s checked, %s; %u %s%s%s.\n", r.FilesWritten + r.FilesFailed,
               r.FilesWritten + r.FilesFailed == 1 ? "file" : "files",
               human_bytes(r.BytesWritten).c_str(), r.FilesFailed,
               r.FilesFailed == 1 ? "fault" : "faults",
               r.FilesDamaged ? ("; " + std::to_string(r.FilesDamaged) + " damaged").c_str() : "",
               missing_data_text(s, r.DataFilesMissing).c_str());
  print_damaged_files(s, damaged, true, closing);
  if (s.Damaged)
    std::fprintf(closing, "The catalogue is damaged: it ends before its last record.\n");
  if (Interrupted) return stopped("the files after those were not checked");
  return outcome(s, r.FilesFailed != 0 || !recorded);
}

}  // namespace kelvora::cli
