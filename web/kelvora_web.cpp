// The web page's C API over the portable core, compiled to WebAssembly and
// called from the page's worker (web/src/worker.js).
//
// The worker mounts the CD folder the user chose (read lazily through
// Blob.slice) and calls these functions.  Every function that returns
// text returns JSON in a buffer owned here, valid until the next call;
// kv_result_length gives its length.  Names on a CD are 8-bit text in its
// code page; they go into the JSON byte for byte (JsonText::Bytes) and the
// worker decodes each string with the code page the user chose.  Every report of the core (the
// message sink) is collected and handed back in "messages".
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <string>
#include <system_error>
#include <vector>

#include "viewer/catalogue/catalogue.h"
#include "viewer/catalogue/file_list.h"
#include "viewer/catalogue/properties.h"
#include "viewer/container/ciphers.h"
#include "viewer/base/codepage.h"
#include "viewer/base/file_system.h"
#include "viewer/base/json_writer.h"
#include "viewer/container/find_viewer.h"
#include "viewer/container/iso_image.h"
#include "viewer/container/password.h"
#include "viewer/container/stored_values.h"
#include "viewer/container/viewer_file.h"
#include "viewer/extract/data_files.h"
#include "viewer/extract/export_plan.h"
#include "viewer/shell/start_screen_layout.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "zip_crc.h"

namespace kelvora::web {
namespace {

// A report of the core, as the page shows it.
struct Report {
  std::string Caption;
  std::string Text;
};

// The open CD; one at a time.
struct Session {
  ViewerFile Viewer;
  Catalogue Cat;
  bool Damaged = false;
  bool Unlocked = false;
  // The data files an export found missing: each is said once, as the tool
  // says it, not once for every file it holds.
  std::set<std::string> MissingSaid;
};

// A file being read: its data file, positioned, and what is left.
struct Reader {
  FilePtr Data;
  std::uint32_t Left = 0;
  std::uint8_t KeyByte = 0;
  std::uint32_t Crc = 0;       // the .zip CRC-32 of the bytes read so far
  std::string DataFile, Name;  // for the report of a short data file
  bool Failed = false;         // reported once; later reads fail quietly
};

std::unique_ptr<Session> Open;
// The image kv_find_image read and the viewer files in its root.
std::shared_ptr<IsoImage> Image;
std::vector<std::string> ImageViewers;
std::map<int, Reader> Readers;
int NextReader = 1;
std::vector<Report> Messages;
std::string Result;

void collect_messages() {
  set_message_handler([](MessageKind kind, const std::string& caption, const std::string& text) {
    Messages.push_back({caption, text});
    return kind == MessageKind::YesNo ? ANSWER_NO : ANSWER_OK;
  });
}

// A result's JSON: an object whose strings hold the CD's stored bytes, one
// character each (see JsonText::Bytes), for the worker to decode in the
// CD's code page.
JsonWriter fields() {
  JsonWriter out(JsonText::Bytes);
  out.open_object();
  return out;
}

// Finishes a result: its fields plus the collected messages.
const char* finish(JsonWriter& out) {
  out.key("messages").open_array();
  for (const Report& m : Messages)
    out.open_object().field("caption", m.Caption).field("text", m.Text).close_object();
  out.close_array().close_object();
  Messages.clear();
  Result = out.take();
  return Result.c_str();
}

const char* finish() {
  JsonWriter out = fields();
  return finish(out);
}

template <class T>
const char* finish_with(std::string_view name, const T& value) {
  JsonWriter out = fields();
  out.field(name, value);
  return finish(out);
}

// A failed call: {"ok": false} with the table's entry among the messages.
template <class... Args>
const char* fail(MessageFor<std::type_identity_t<Args>...> entry, Args... values) {
  if constexpr (sizeof...(Args) == 0)
    Messages.push_back({entry.Caption, entry.Text});
  else
    Messages.push_back({entry.Caption, format_whole(entry.Text, values...)});
  return finish_with("ok", false);
}

void settings_json(JsonWriter& out, const VIEWER_SETTINGS& s) {
  out.open_object().field("flags", s.Flags).field("textFlags", s.TextFlags);
  out.field("backColour", s.BackColour).field("logoKeyColour", s.LogoKeyColour);
  out.field("textColour", s.TextColour).field("shadowColour", s.ShadowColour);
  out.field("fontHeight", s.FontHeight).field("shadowX", s.ShadowX).field("shadowY", s.ShadowY);
  out.field("textX", s.TextX).field("textY", s.TextY).field("logoX", s.LogoX);
  out.field("logoY", s.LogoY).field("fontFace", s.FontFace).field("screenText", s.ScreenText);
  out.close_object();
}

bool ready() { return Open && Open->Unlocked; }

// Paths are joined with "/", which no code page uses inside a character;
// a backslash in a stored name is turned into a separator by the page only
// after decoding, as a double-byte character may hold the byte 0x5C.
std::string join(const std::string& left, const std::string& name) {
  return left.empty() ? name : left + "/" + name;
}

struct PlanFile {
  EntryIndex Entry;
  std::string Path;
};

// The export plan as paths below the target, in its final names
// ("Kelvora/Docs/a (2).txt"), each name made in UTF-8 as the tool makes it
// (so its limits count the same bytes) and given back in the CD's code
// page for the worker to decode: every directory to make,
// parents first, and the files in the order the engine writes them.  The
// plan's names are unique in their folder and its paths within its limit,
// so a .zip never holds one name twice nor a name its fields cannot hold.
void plan_paths(const ExportPlan& plan, const std::string& codepage,
                std::vector<std::string>& directories, std::vector<PlanFile>& files) {
  std::vector<std::string> chain;  // chain[d]: the path of the folder at depth d
  for (const ExportStep& step : plan.Steps) {
    if (step.Depth > chain.size()) continue;
    chain.resize(step.Depth);
    if (step.refused()) continue;
    const std::string path = join(chain.empty() ? std::string() : chain.back(),
                                  from_utf8(step.Name, codepage).value_or(step.Name));
    if (step.IsFolder) {
      directories.push_back(path);
      chain.push_back(path);
    } else {
      files.push_back({step.Entry, path});
    }
  }
}

void close_cd() {
  Readers.clear();
  Open.reset();
}

// Loads the catalogue of a loaded viewer file and makes it the open CD.
const char* opened(std::unique_ptr<Session> session, const std::string& name) {
  Session& s = *session;
  if (!load_catalogue(s.Viewer, s.Cat)) return finish_with("ok", false);
  s.Damaged = s.Cat.Entries.size() < s.Viewer.Trailer.ItemCount;
  const VIEWER_SETTINGS& settings = s.Viewer.Settings;
  s.Unlocked = (settings.Flags & FLAG_PASSWORD) == 0;
  const VIEWER_TRAILER& t = s.Viewer.Trailer;
  JsonWriter out = fields();
  out.field("ok", true).field("viewerName", name).field("password", !s.Unlocked).key("licence");
  s.Viewer.LicenceText ? out.string(*s.Viewer.LicenceText) : out.null();
  out.field("noExport", (settings.Flags & FLAG_NO_EXPORT) != 0).field("damaged", s.Damaged);
  settings_json(out.key("settings"), settings);
  out.key("pictures").open_object().field("background", t.BackgroundSize);
  out.field("logo", t.LogoSize).field("font", t.FontSize).close_object();
  Open = std::move(session);
  return finish(out);
}

}  // namespace
}  // namespace kelvora::web

using namespace kelvora;
using namespace kelvora::web;

extern "C" {

EMSCRIPTEN_KEEPALIVE int kv_result_length() { return static_cast<int>(Result.size()); }

// Installs the collecting message handler once, before any other call.
EMSCRIPTEN_KEEPALIVE void kv_init() {
  unscramble_stored_values();
  collect_messages();
}

// The viewer files of the CD in directory (found by their trailers), for
// the page to hand over whole before kv_open reads them: {"viewers":[names]}.
EMSCRIPTEN_KEEPALIVE const char* kv_find(const char* directory) {
  collect_messages();
  JsonWriter out = fields();
  out.key("viewers").open_array();
  for (const std::string& path : find_viewer_files(directory))
    out.string(std::filesystem::path(path).filename().string());
  out.close_array();
  return finish(out);
}

// Opens the CD in directory: finds its one viewer file by the trailer,
// loads it and its catalogue.  {"ok", "viewerName", "password", "licence",
// "noExport", "damaged", "settings", "pictures"} and the messages.
EMSCRIPTEN_KEEPALIVE const char* kv_open(const char* directory) {
  collect_messages();
  close_cd();
  const std::vector<std::string> found = find_viewer_files(directory);
  if (found.empty()) return fail(NO_VIEWER_IN_FOLDER);
  if (found.size() > 1) return fail(FOLDER_HOLDS_VIEWERS, static_cast<unsigned>(found.size()));
  auto session = std::make_unique<Session>();
  if (!load_viewer_file(found[0], session->Viewer)) return finish_with("ok", false);
  return opened(std::move(session), std::filesystem::path(found[0]).filename().string());
}

// Reads the ISO image at path where it lies and finds the viewer files in
// its root, for the page to hand over whole before kv_open_image loads one.
// {"image": false} when the file is no disc image; else {"image": true,
// "viewers": [{"name", "start", "length"}]}: where each lies in the image.
EMSCRIPTEN_KEEPALIVE const char* kv_find_image(const char* path) {
  collect_messages();
  close_cd();
  Image.reset();
  ImageViewers.clear();
  if (!is_disc_image(path)) return finish_with("image", false);
  auto image = std::make_shared<IsoImage>();
  const std::string why = image->load(path);
  const std::string name = std::filesystem::path(path).filename().string();
  if (!why.empty()) return fail(IMAGE_NOT_READ, name.c_str(), why.c_str());
  JsonWriter out = fields();
  out.field("image", true).key("viewers").open_array();
  for (const std::string& found : find_viewer_files(*image)) {
    const std::optional<IsoEntry> entry = image->find(found);
    if (!entry) continue;
    out.open_object().field("name", found).field("start", entry->Start);
    out.field("length", entry->Length).close_object();
    ImageViewers.push_back(found);
  }
  out.close_array();
  Image = std::move(image);
  return finish(out);
}

// Opens the CD of the image kv_find_image read, as kv_open opens a folder.
EMSCRIPTEN_KEEPALIVE const char* kv_open_image() {
  collect_messages();
  close_cd();
  if (!Image) return fail(NO_IMAGE_OPEN);
  if (ImageViewers.empty()) return fail(NO_VIEWER_IN_IMAGE);
  if (ImageViewers.size() > 1)
    return fail(IMAGE_HOLDS_VIEWERS, static_cast<unsigned>(ImageViewers.size()));
  auto session = std::make_unique<Session>();
  if (!load_viewer_file(Image, ImageViewers[0], session->Viewer)) return finish_with("ok", false);
  return opened(std::move(session), ImageViewers[0]);
}

// Deciphers a picture or the font: 0 background, 1 logo, 2 font.  Returns a
// buffer the caller frees with kv_free, its size in *size; null without one.
EMSCRIPTEN_KEEPALIVE std::uint8_t* kv_region(int which, std::uint32_t* size) {
  *size = 0;
  if (!Open) return nullptr;
  const Region region = which == 0 ? Region::Background : which == 1 ? Region::Logo : Region::Font;
  if (region_span(Open->Viewer.Trailer, region).Size == 0) return nullptr;
  std::vector<std::uint8_t> bytes;
  if (!read_region(Open->Viewer, region, bytes) || bytes.empty()) return nullptr;
  auto* out = static_cast<std::uint8_t*>(std::malloc(bytes.size()));
  if (!out) return nullptr;
  std::memcpy(out, bytes.data(), bytes.size());
  *size = static_cast<std::uint32_t>(bytes.size());
  return out;
}

EMSCRIPTEN_KEEPALIVE void kv_free(void* pointer) { std::free(pointer); }

// Where the start screen draws on a screen of width x height: the copies of
// a background of bw x bh, the logo of lw x lh, and the text's lines for a
// font of cell height and average width.  {"background":[{x,y,w,h}],
// "logo":{x,y,transparent},"lines":[{text,x,y}]}.
EMSCRIPTEN_KEEPALIVE const char* kv_start_screen(int width, int height, int bw, int bh, int lw,
                                                 int lh, int cell_height, int average_width) {
  collect_messages();
  if (!Open) return fail(NO_CD_OPEN);
  const VIEWER_SETTINGS& s = Open->Viewer.Settings;
  const auto w = static_cast<std::uint32_t>(std::max(width, 0));
  const auto h = static_cast<std::uint32_t>(std::max(height, 0));
  JsonWriter out = fields();
  out.key("background").open_array();
  for (const ScreenRect& r : background_copies(s.Flags, w, h, bw, bh)) {
    out.open_object().field("x", r.X).field("y", r.Y).field("w", r.Width);
    out.field("h", r.Height).close_object();
  }
  out.close_array();
  const LogoPlacement logo = logo_placement(s.Flags, w, h, lw, lh, s.LogoX, s.LogoY);
  out.key("logo").open_object().field("x", logo.X).field("y", logo.Y);
  out.field("transparent", logo.Transparent).close_object().key("lines").open_array();
  for (const ScreenTextLine& line : layout_screen_text(
           s.ScreenText, s.TextFlags, width, height, cell_height, average_width, s.TextX, s.TextY))
    out.open_object().field("text", line.Text).field("x", line.X).field("y", line.Y).close_object();
  out.close_array();
  return finish(out);
}

// Checks a password given as bytes in the CD's code page.  {"result":
// "correct"|"incorrect"|"too-long", and the texts of the box to show}.
EMSCRIPTEN_KEEPALIVE const char* kv_unlock(const char* entered) {
  collect_messages();
  if (!Open) return fail(NO_CD_OPEN);
  JsonWriter out = fields();
  switch (check_password(Open->Viewer.Settings, entered)) {
    case PasswordResult::Correct:
      Open->Unlocked = true;
      out.field("result", "correct");
      return finish(out);
    case PasswordResult::TooLong:
      out.field("result", "too-long").field("caption", PASSWORD_TOO_LONG.Caption);
      out.field("text", PASSWORD_TOO_LONG.Text);
      return finish(out);
    case PasswordResult::Incorrect:
      break;
  }
  out.field("result", "incorrect").field("caption", PASSWORD_RETRY.Caption);
  out.field("text", PASSWORD_RETRY.Text);
  return finish(out);
}

// The folder tree in pre-order: [{"node","parent","label","expanded",
// "hasChildren"}], and the status bar's totals text.
EMSCRIPTEN_KEEPALIVE const char* kv_tree() {
  collect_messages();
  if (!ready()) return fail(CD_LOCKED);
  const Catalogue& c = Open->Cat;
  JsonWriter out = fields();
  out.key("nodes").open_array();
  walk_tree(c, NO_NODE, [&](TreeNodeIndex node, std::size_t) {
    const TreeNode& t = c.Nodes[node];
    out.open_object().field("node", node).key("parent");
    t.Parent == NO_NODE ? out.number(-1) : out.number(t.Parent);
    out.field("label", t.Label).field("expanded", t.Expanded);
    out.field("hasChildren", t.FirstChild != NO_NODE).close_object();
    return TreeStep::Descend;
  });
  out.close_array().field("totals", show_totals(c.Totals)).field("damaged", Open->Damaged);
  return finish(out);
}

// The file list of a tree node, in the list's order: [{"entry","name",
// "sizeText","size"}].
EMSCRIPTEN_KEEPALIVE const char* kv_list(int node) {
  collect_messages();
  if (!ready()) return fail(CD_LOCKED);
  const Catalogue& c = Open->Cat;
  const EntryIndex folder = tree_item_entry(c, static_cast<TreeNodeIndex>(node));
  JsonWriter out = fields();
  out.key("rows").open_array();
  if (folder != NO_ENTRY) {
    for (const LIST_ITEM& row : build_file_list(c, folder)) {
      out.open_object().field("entry", row.Item).field("name", list_item_text(&row, 0));
      out.field("sizeText", list_item_text(&row, 1)).field("size", row.Size).close_object();
    }
  }
  out.close_array();
  return finish(out);
}

// The Properties lines of a tree node (entry < 0) or of a file entry.
EMSCRIPTEN_KEEPALIVE const char* kv_properties(int node, int entry) {
  collect_messages();
  if (!ready()) return fail(CD_LOCKED);
  const Catalogue& c = Open->Cat;
  std::optional<PropertiesLines> lines;
  if (entry < 0) {
    lines = tree_properties(c, static_cast<TreeNodeIndex>(node));
  } else if (static_cast<std::size_t>(entry) < c.Entries.size()) {
    const EntryIndex folder = tree_item_entry(c, static_cast<TreeNodeIndex>(node));
    if (folder != NO_ENTRY)
      for (const LIST_ITEM& row : build_file_list(c, folder))
        if (row.Item == static_cast<EntryIndex>(entry)) lines = list_properties(c, &row);
  }
  const PropertiesLines& shown_lines = lines ? *lines : properties_template();
  JsonWriter out = fields();
  out.field("type", shown_lines.Type).field("size", shown_lines.Size);
  out.field("name", shown_lines.Name).field("encryption", shown_lines.Encryption);
  return finish(out);
}

// What an export of a tree node (entries empty) or of a list's rows (their
// file entries, as decimal numbers separated by commas: one plan, so that
// two rows of one name land on two names) writes:
// {"directories":[paths], "files":[{"entry","path","name","size"}]}.
// Paths are relative to the chosen target and joined with "/"; codepage is
// the one the page decodes names with.
EMSCRIPTEN_KEEPALIVE const char* kv_plan(int node, const char* entries, const char* codepage) {
  collect_messages();
  if (!ready()) return fail(CD_LOCKED);
  Open->MissingSaid.clear();  // a new export
  const Catalogue& c = Open->Cat;
  std::vector<EntryIndex> selection;
  if (!*entries) {
    const EntryIndex folder = tree_item_entry(c, static_cast<TreeNodeIndex>(node));
    if (folder == NO_ENTRY)
      show_error(SELECT_FOLDER_TO_EXPORT);
    else
      selection.push_back(folder);
  }
  for (const char* at = entries; *at;) {
    char* end = nullptr;
    const unsigned long entry = std::strtoul(at, &end, 10);
    if (end == at) break;
    if (entry < c.Entries.size() && c.Entries[entry].is_file())
      selection.push_back(static_cast<EntryIndex>(entry));
    at = *end == ',' ? end + 1 : end;
  }
  std::vector<std::string> directories;
  std::vector<PlanFile> files;
  const std::string names = codepage;
  PlanOptions options;
  options.LocalText = [&names](const std::string& text) {
    return to_utf8(text, names).value_or(text);
  };
  const ExportPlan plan = plan_selection(c, options, selection);
  report_plan_notes(c, plan);
  plan_paths(plan, names, directories, files);
  JsonWriter out = fields();
  out.key("directories").open_array();
  for (const std::string& directory : directories) out.string(directory);
  out.close_array().key("files").open_array();
  for (const PlanFile& file : files) {
    const CryptItem& item = c.Entries[file.Entry];
    out.open_object().field("entry", file.Entry).field("path", file.Path);
    out.field("name", item.Name).field("size", item.Size).close_object();
  }
  out.close_array();
  return finish(out);
}

// Opens a file entry for reading its decrypted contents, with the engine's
// checks and messages (no data file, a refused or missing one, one too
// short for the entry).  {"reader": id or 0, "size", "fd", "offset"}: the
// open data file's descriptor and where the entry's bytes start in it (in
// the image, for a CD read from one), so
// that the page can hand over each chunk's bytes before they are read.
EMSCRIPTEN_KEEPALIVE const char* kv_read_open(int entry) {
  collect_messages();
  if (!ready()) return fail(CD_LOCKED);
  const Catalogue& c = Open->Cat;
  if (entry < 0 || static_cast<std::size_t>(entry) >= c.Entries.size() ||
      !c.Entries[static_cast<std::size_t>(entry)].is_file())
    return finish_with("reader", 0);
  const CryptItem& item = c.Entries[static_cast<std::size_t>(entry)];
  Reader reader;
  if (MaybeFailure failed = open_entry_data(Open->Viewer, item, reader.Data)) {
    if (failed->Step != FailedStep::DataFileNotOpened ||
        Open->MissingSaid.insert(failed->Subject).second)
      report_failure(*failed, true);
    return finish_with("reader", 0);
  }
  reader.Left = item.Size;
  reader.KeyByte = xor_all_key_byte(Open->Viewer.Settings.content_key());
  reader.DataFile = item.DataFile;
  reader.Name = item.Name;
  const int fd = fileno(reader.Data.get());
  // Where the entry's bytes start in the open stream: inside the image for
  // a CD read from one.
  const off_t offset = ftello(reader.Data.get());
  const int id = NextReader++;
  Readers.emplace(id, std::move(reader));
  JsonWriter out = fields();
  out.field("reader", id).field("size", item.Size).field("fd", fd);
  out.field("offset", static_cast<std::uint64_t>(offset));
  return finish(out);
}

// Reads and deciphers up to capacity bytes of an open file into buffer.
// Returns the bytes read (0 at the end), or -1 when the data file ended or
// failed early; its message then waits for kv_messages.
EMSCRIPTEN_KEEPALIVE int kv_read(int id, std::uint8_t* buffer, int capacity) {
  auto found = Readers.find(id);
  if (found == Readers.end() || capacity <= 0) return -1;
  Reader& r = found->second;
  if (r.Failed) return -1;
  const auto want = static_cast<std::size_t>(
      std::min<std::uint32_t>(r.Left, static_cast<std::uint32_t>(capacity)));
  if (want == 0) return 0;
  const std::size_t got = std::fread(buffer, 1, want, r.Data.get());
  if (got != want) {
    r.Failed = true;
    show_error(DATA_FILE_TOO_SHORT, r.DataFile.c_str(), r.Name.c_str());
    return -1;
  }
  // The CRC of each piece right after it is deciphered, while it is still
  // in the cache: a .zip export needs it, and a pass of its own over the
  // whole chunk would read it from memory again.
  constexpr std::size_t kPiece = 64 * 1024;
  for (std::size_t at = 0; at < got; at += kPiece) {
    const std::size_t piece = std::min(kPiece, got - at);
    xor_bytes(r.KeyByte, buffer + at, piece);
    r.Crc = zip_crc32(r.Crc, buffer + at, piece);
  }
  r.Left -= static_cast<std::uint32_t>(got);
  return static_cast<int>(got);
}

// The CRC-32 of the bytes kv_read has given so far (of the whole file once
// it returned 0).
EMSCRIPTEN_KEEPALIVE std::uint32_t kv_read_crc(int id) {
  auto found = Readers.find(id);
  return found == Readers.end() ? 0 : found->second.Crc;
}

EMSCRIPTEN_KEEPALIVE void kv_read_close(int id) { Readers.erase(id); }

// The reports collected since the last result.
EMSCRIPTEN_KEEPALIVE const char* kv_messages() { return finish(); }

// The fixed messages the page shows of itself, from the viewer's table, by
// name: {"NAME": {"caption", "text"}}.  Their fields are %s only, filled by
// the page in order.
EMSCRIPTEN_KEEPALIVE const char* kv_fixed_messages() {
  static constexpr std::pair<const char*, Message> SHOWN[] = {
      {"SELECT_FOLDER_TO_EXPORT", SELECT_FOLDER_TO_EXPORT},
      {"FOLDER_EXPORTED", FOLDER_EXPORTED},
      {"FILES_EXPORTED", FILES_EXPORTED},
      {"DIRECTORY_NOT_MADE", DIRECTORY_NOT_MADE},
      {"EXPORT_FILE_NOT_CREATED", EXPORT_FILE_NOT_CREATED},
      {"EXPORT_FILE_NOT_WRITTEN", EXPORT_FILE_NOT_WRITTEN},
  };
  JsonWriter out = fields();
  for (const auto& [name, message] : SHOWN) {
    out.key(name).open_object().field("caption", message.Caption);
    out.field("text", message.Text).close_object();
  }
  return finish(out);
}

}  // extern "C"
