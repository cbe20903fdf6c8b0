/*
 * Provides the shared test helpers. MessageRecorder installs itself as the process's message
 * handler and keeps the handler it replaced in previous_, restoring it on destruction, so nested
 * recorders restore correctly only when destroyed in reverse order, as scopes do. TempDir claims a
 * fresh uniquely named folder under the system temporary directory and tears it down recursively,
 * first giving back owner rights. The catalogue helpers chain: the item builders fill WriterItems,
 * records_of encodes them with defaults for unset fields, catalogue_of parses those bytes, and
 * entry_of looks an Id up in the result.
 */
#include "tests/support/test_support.h"

#include <cstdlib>
#include <random>
#include <stdexcept>
#include <system_error>

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace kelvora::test {
namespace fs = std::filesystem;

MessageRecorder::MessageRecorder() {
  // The lambda captures this, so the recorder must stay at one address while installed; the header
  // deletes copying, which also suppresses the implicit move.
  previous_ = set_message_handler(
      [this](MessageKind kind, const std::string& caption, const std::string& text) {
        Messages.push_back({kind, caption, text});
        // Only YesNo questions consume queued answers; every other kind of box is acknowledged
        // with ANSWER_OK.
        if (kind != MessageKind::YesNo) return ANSWER_OK;
        // An empty queue answers No, so a test that queues nothing sees every question declined.
        if (Answers.empty()) return ANSWER_NO;
        int answer = Answers.front();
        Answers.pop_front();
        return answer;
      });
}

// Hands the handler that was active before construction back by move.
MessageRecorder::~MessageRecorder() { set_message_handler(std::move(previous_)); }

std::vector<std::string> MessageRecorder::lines() const {
  std::vector<std::string> out;
  // Caption and text are joined by '|', e.g. caption "Error" and text "Disk full" give "Error|Disk
  // full".
  for (const Message& m : Messages) out.push_back(m.Caption + "|" + m.Text);
  return out;
}

TempDir::TempDir() {
  // One generator, seeded once per process and shared by every TempDir, so successive directories
  // draw different names.
  static std::mt19937_64 random{std::random_device{}()};
  const fs::path base = fs::temp_directory_path();
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = base / ("kelvora-test-" + std::to_string(random()));
    std::error_code error;
    // With an error_code, create_directory returns false both when the name already exists and on
    // failure; either way another name is tried, up to 100 times before throwing.
    if (fs::create_directory(candidate, error)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("cannot create a temporary directory");
}

TempDir::~TempDir() {
  std::error_code error;
  // Restore rights a test took away, so that everything can go.
  for (fs::recursive_directory_iterator it(path_, error), end; !error && it != end;
       it.increment(error)) {
    // A failure on one entry is ignored so the walk continues; only an error from the iterator
    // itself ends the loop.
    std::error_code ignore;
    // Symlinks are skipped because permissions follows links by default and would change a target
    // outside the directory.
    if (!it->is_symlink(ignore))
      fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ignore);
  }
  // Errors are swallowed because a destructor must not throw; whatever cannot be removed stays in
  // the temporary directory.
  fs::remove_all(path_, error);
}

std::vector<std::uint8_t> read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  // Only a failure to open is reported, by exception.
  if (!in) throw std::runtime_error("cannot read " + path.string());
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::map<std::string, std::vector<std::uint8_t>> files_below(const fs::path& root) {
  std::map<std::string, std::vector<std::uint8_t>> files;
  // The iterator throws if root cannot be walked; generic_string makes the keys use forward
  // slashes on every platform.
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), root).generic_string()] = read_file(entry.path());
  return files;
}

void write_file(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  // Missing parent folders are created first; a bare file name has no parent and skips this.
  if (path.has_parent_path()) fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  // Checked after the write, so a failure to open and a failed write both throw.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

void write_file(const fs::path& path, const std::string& text) { write_file(path, bytes_of(text)); }

std::vector<std::uint8_t> bytes_of(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

std::vector<std::uint8_t> pattern_bytes(std::size_t count, std::uint32_t seed) {
  std::vector<std::uint8_t> bytes(count);
  // Multiplying by an odd constant spreads nearby seeds apart; the +1 makes seed 0 start at state
  // 1, since a zero state would stay zero under xorshift.
  std::uint32_t state = seed * 2654435761u + 1;
  for (auto& b : bytes) {
    // Xorshift with shifts 13, 17 and 5; each byte is the low eight bits of the new state.
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    b = static_cast<std::uint8_t>(state);
  }
  return bytes;
}

// The root has ParentId 0 and the whole-CD kind; the header defaults its Id to 1.
WriterItem root_item(std::uint32_t id, std::string name) {
  WriterItem item;
  item.Id = id;
  item.ParentId = 0;
  item.Kind = KIND_WHOLE_CD;
  item.Name = std::move(name);
  return item;
}

WriterItem folder_item(std::uint32_t id, std::uint32_t parent, std::string name) {
  WriterItem item;
  item.Id = id;
  item.ParentId = parent;
  item.Kind = KIND_FOLDER;
  item.Name = std::move(name);
  return item;
}

WriterItem file_item(std::uint32_t id, std::uint32_t parent, std::string name,
                     std::vector<std::uint8_t> contents) {
  WriterItem item;
  item.Id = id;
  item.ParentId = parent;
  item.Kind = KIND_FILE;
  item.Name = std::move(name);
  item.Contents = std::move(contents);
  return item;
}

WriterItem file_item(std::uint32_t id, std::uint32_t parent, std::string name,
                     const std::string& contents) {
  return file_item(id, parent, std::move(name), bytes_of(contents));
}

std::vector<std::uint8_t> records_of(const std::vector<WriterItem>& items) {
  std::vector<std::uint8_t> out;
  for (const WriterItem& item : items)
    encode_record(out, item, item.Size.value_or(static_cast<std::uint32_t>(item.Contents.size())),
                  item.DataFile.value_or(item.Kind == KIND_FILE ? "KELVORA1.DAT" : ""),
                  item.DataOffset.value_or(0));
  return out;
}

Catalogue catalogue_of(const std::vector<WriterItem>& items) {
  Catalogue catalogue;
  // The count passed is items.size(), which matches the single record that records_of writes per
  // item.
  parse_catalogue(records_of(items), static_cast<std::uint32_t>(items.size()), catalogue);
  return catalogue;
}

EntryIndex entry_of(const Catalogue& catalogue, std::uint32_t id) {
  // FirstById maps an Id to its first entry; the throw turns a missing Id into a test failure
  // instead of an out-of-range index.
  auto found = catalogue.FirstById.find(id);
  if (found == catalogue.FirstById.end())
    throw std::runtime_error("no entry " + std::to_string(id));
  return found->second;
}

}  // namespace kelvora::test
