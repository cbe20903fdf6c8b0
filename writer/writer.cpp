/*
 * Builds a CD on disk: a viewer file (program image, then enciphered catalogue, licence, settings,
 * pictures and font, then a plain trailer) and the numbered data files holding the files'
 * contents. write_cd picks the stored settings and content key first, then writes the data files,
 * because the catalogue records need each file's data-file name and offset. Only after that does
 * it write the viewer file, whose trailer records the size of every region. describe_directory
 * turns a folder tree into the CdDescription that write_cd consumes, numbering items depth first.
 */
#include "writer/writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <system_error>

#include "viewer/base/little_endian.h"
#include "viewer/container/ciphers.h"
#include "viewer/base/file_system.h"
#include "viewer/container/password.h"
#include "viewer/container/stored_values.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/codepage.h"

namespace kelvora {
namespace fs = std::filesystem;
namespace {

// Copies at most width - 1 bytes and writes no terminator itself, so it relies on the block being
// zero-filled. With width 8 and text "ABCDEFGHIJ", seven bytes are copied and byte 7 keeps its
// zero.
void put_text(std::vector<std::uint8_t>& block, std::size_t offset, std::size_t width,
              const std::string& text) {
  // Keeps a terminator inside the field.
  const std::size_t n = std::min(text.size(), width - 1);
  std::memcpy(block.data() + offset, text.data(), n);
}

// Appends the value as four bytes, lowest first.
void put_le32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  std::uint8_t bytes[4];
  write_le32(bytes, value);
  out.insert(out.end(), bytes, bytes + 4);
}

// A data-file name as stored (backslashes) to a path below the CD folder.
fs::path local_path(const fs::path& root, const std::string& stored) {
  // Both separators split the name, and empty pieces are dropped, so "DATA\\\\KELVORA1.DAT\\" and
  // "\\DATA\\KELVORA1.DAT" both give root/DATA/KELVORA1.DAT and never leave root.
  fs::path path = root;
  std::string piece;
  for (char c : stored) {
    if (c == '\\' || c == '/') {
      if (!piece.empty()) path /= piece;
      piece.clear();
    } else {
      piece += c;
    }
  }
  if (!piece.empty()) path /= piece;
  return path;
}

// The size of in-memory Contents, or the size the file system reports for SourcePath when one is
// set. A failed query becomes a WriterError.
std::uint64_t content_size(const WriterItem& item) {
  if (item.SourcePath.empty()) return item.Contents.size();
  std::error_code error;
  const std::uintmax_t size = fs::file_size(item.SourcePath, error);
  if (error) throw WriterError("cannot read " + item.SourcePath.string() + ": " + error.message());
  return size;
}

// Streams a file's contents into the data file, enciphered.
void write_contents(std::FILE* out, const WriterItem& item, std::uint8_t key_byte,
                    const fs::path& data_path, const std::atomic<bool>* stop) {
  // Works on a copy, because xor_bytes enciphers in place and the item is const. The stop flag is
  // checked before each chunk, even an empty one, so stopping is noticed for empty files too.
  std::vector<std::uint8_t> chunk;
  auto put = [&](std::uint8_t* bytes, std::size_t n) {
    if (stop && *stop) throw WriterStopped("stopped while writing " + data_path.string());
    if (n == 0) return;
    xor_bytes(key_byte, bytes, n);
    if (std::fwrite(bytes, 1, n, out) != n) throw WriterError("cannot write " + data_path.string());
  };
  if (item.SourcePath.empty()) {
    chunk = item.Contents;
    put(chunk.data(), chunk.size());
    return;
  }
  FilePtr in = open_file(item.SourcePath.string(), "rb");
  if (!in) throw WriterError("cannot open " + item.SourcePath.string());
  chunk.resize(COPY_CHUNK_SIZE);
  for (;;) {
    // Reads until a short read; ferror afterwards tells a read failure from the end of the file.
    const std::size_t n = std::fread(chunk.data(), 1, chunk.size(), in.get());
    if (n > 0) put(chunk.data(), n);
    if (n < chunk.size()) break;
  }
  if (std::ferror(in.get())) throw WriterError("cannot read " + item.SourcePath.string());
}

void write_all(std::FILE* out, const std::vector<std::uint8_t>& bytes, const fs::path& path) {
  // An empty region is skipped, so nothing is passed to fwrite for it.
  if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), out) != bytes.size())
    throw WriterError("cannot write " + path.string());
}

// Takes its argument by value: callers that move in avoid a copy, while cd.Background, Logo and
// Font are copied. Every container region is enciphered with ContainerKey, not with the content
// key.
std::vector<std::uint8_t> enciphered(std::vector<std::uint8_t> bytes) {
  xor_all(ContainerKey.data(), bytes.data(), bytes.size());
  return bytes;
}

std::uint32_t size32(std::uint64_t size, const std::string& what) {
  // Exactly UINT32_MAX still fits; one byte more throws.
  if (size > UINT32_MAX) throw WriterError(what + " is 4 GiB or larger");
  return static_cast<std::uint32_t>(size);
}

}  // namespace

void set_content_key(VIEWER_SETTINGS& settings, std::string_view key) {
  // Clears the whole field first, then copies at most CONTENT_KEY_FIELD - 1 bytes, so a longer key
  // is cut short and at least one zero always follows it.
  settings.ContentKey.fill('\0');
  const std::size_t n = std::min(key.size(), CONTENT_KEY_FIELD - 1);
  std::memcpy(settings.ContentKey.data(), key.data(), n);
}

std::vector<std::uint8_t> encode_settings(const VIEWER_SETTINGS& s) {
  // Starts zero-filled, so offsets that no table names stay zero. Signed fields are stored as
  // their two's-complement bit pattern.
  std::vector<std::uint8_t> block(SETTINGS_BLOCK_SIZE, 0);
  for (const SettingsWord& w : SETTINGS_WORDS) write_le32(block.data() + w.Offset, s.*w.Field);
  for (const SettingsSignedWord& w : SETTINGS_SIGNED_WORDS)
    write_le32(block.data() + w.Offset, static_cast<std::uint32_t>(s.*w.Field));
  for (const SettingsText& t : SETTINGS_TEXTS) put_text(block, t.Offset, t.Width, s.*t.Field);
  // ContentKey is copied raw at full width, not as text, so a password check block with zero bytes
  // in it survives intact.
  std::memcpy(block.data() + SETTINGS_CONTENT_KEY, s.ContentKey.data(), CONTENT_KEY_FIELD);
  return block;
}

std::array<std::uint8_t, TRAILER_SIZE> encode_trailer(const VIEWER_TRAILER& t) {
  std::array<std::uint8_t, TRAILER_SIZE> bytes{};
  const std::uint32_t fields[10] = {t.StubSize,     t.CatalogueSize,  t.ItemCount, t.LicenceSize,
                                    t.SettingsSize, t.BackgroundSize, t.LogoSize,  t.FontSize,
                                    t.Unused,       t.TrailerMagic};
  // The ten words go at offsets 0, 4, …, 36 in this order; any later trailer bytes stay zero.
  for (std::size_t i = 0; i < 10; ++i) write_le32(bytes.data() + 4 * i, fields[i]);
  return bytes;
}

void encode_record(std::vector<std::uint8_t>& out, const WriterItem& item, std::uint32_t size,
                   std::string_view data_file, std::uint32_t data_offset) {
  // Seven little-endian words, then the name bytes with no terminator.
  put_le32(out, item.Id);
  put_le32(out, item.ParentId);
  put_le32(out, item.Kind);
  put_le32(out, size);
  put_le32(out, item.Reserved);
  put_le32(out, item.CryptFlags);
  put_le32(out, static_cast<std::uint32_t>(item.Name.size()));
  out.insert(out.end(), item.Name.begin(), item.Name.end());
  // Records other than files end after the name.
  if (item.Kind != KIND_FILE) return;
  put_le32(out, static_cast<std::uint32_t>(data_file.size()));
  out.insert(out.end(), data_file.begin(), data_file.end());
  put_le32(out, data_offset);
}

namespace {

// The settings as stored, and the key the contents are enciphered with: a
// CD with a password stores the check block and enciphers with the
// password itself.
VIEWER_SETTINGS stored_settings(const CdDescription& cd, std::string& content_key) {
  // When a password is given, the stored ContentKey field holds the check block rather than the
  // password, while the contents are still enciphered with the password itself.
  VIEWER_SETTINGS settings = cd.Settings;
  if (cd.Password) {
    if (cd.Password->size() > MAX_PASSWORD_LENGTH)
      throw WriterError("the password is longer than 254 characters");
    content_key = *cd.Password;
    const auto block = password_check_block(*cd.Password);
    settings.ContentKey.fill('\0');
    std::memcpy(settings.ContentKey.data(), block.data(), block.size());
  } else {
    content_key = settings.content_key();
  }
  // Bits are only ever set here, so bits already present in cd.Settings remain when the matching
  // part is absent.
  if (cd.AutoFlags) {
    if (cd.Licence) settings.Flags |= FLAG_LICENCE;
    if (!cd.Background.empty()) settings.Flags |= FLAG_BACKGROUND;
    if (!cd.Logo.empty()) settings.Flags |= FLAG_LOGO;
    if (!cd.Font.empty()) settings.TextFlags |= TEXT_CUSTOM_FONT;
    if (cd.Password) settings.Flags |= FLAG_PASSWORD;
  }
  return settings;
}

// Writes the files' contents into numbered data files, starting a new one
// where the next file would pass the limit, and returns the catalogue
// records that point into them.
std::vector<std::uint8_t> write_data_files(const CdDescription& cd, const fs::path& out_dir,
                                           std::uint8_t key_byte, WrittenCd& written) {
  std::vector<std::uint8_t> catalogue;
  FilePtr data;
  fs::path data_path;
  std::string data_name;
  std::uint64_t data_length = 0;
  unsigned data_number = 0;
  // Closes the current data file with a checked close, then opens number n + 1 (the first is 1). A
  // failure to create folders is ignored here; the open that follows reports it.
  auto next_data_file = [&] {
    if (data && !close_checked(data)) throw WriterError("cannot write " + data_path.string());
    ++data_number;
    data_name = format_text(1024, cd.DataFileName.c_str(), data_number);
    data_path = local_path(out_dir, data_name);
    std::error_code error;
    fs::create_directories(data_path.parent_path(), error);
    data = open_file(data_path.string(), "wb");
    if (!data) throw WriterError("cannot create " + data_path.string());
    written.DataFiles.push_back(data_path);
    data_length = 0;
  };
  for (const WriterItem& item : cd.Items) {
    if (item.Kind != KIND_FILE) {
      // Records other than files carry the Size override or 0 and no data place.
      encode_record(catalogue, item, item.Size.value_or(0), {}, 0);
      continue;
    }
    if (item.DataFile) {
      // value_or evaluates its argument first, so the source size is read, and can throw, even
      // when Size is set. Nothing is written to any data file for such an item.
      encode_record(catalogue, item, item.Size.value_or(size32(content_size(item), item.Name)),
                    *item.DataFile, item.DataOffset.value_or(0));
      continue;
    }
    const std::uint32_t size = size32(content_size(item), "file " + item.Name);
    const bool over_limit = cd.MaxDataFile != 0 && data_length + size > cd.MaxDataFile;
    // A new data file starts when none is open, or when the open one already has data and this
    // file would pass MaxDataFile or the 32-bit limit. With MaxDataFile 100, 60 bytes written and
    // a 50-byte file, 110 > 100, so that file begins a new data file at offset 0. A 150-byte file
    // into an empty data file stays there alone.
    if (!data || (data_length > 0 && (over_limit || data_length + size > UINT32_MAX)))
      next_data_file();
    // The data file's length before this file's bytes, which is where they start.
    const std::uint32_t offset = static_cast<std::uint32_t>(data_length);
    write_contents(data.get(), item, key_byte, data_path, cd.Stop);
    // Advances by the size measured earlier, not by a count of bytes actually written.
    data_length += size;
    encode_record(catalogue, item, item.Size.value_or(size), data_name,
                  item.DataOffset.value_or(offset));
  }
  if (data && !close_checked(data)) throw WriterError("cannot write " + data_path.string());
  return catalogue;
}

// The program image followed by the container: the enciphered regions in
// their order and the plain trailer.
void write_viewer_file(const CdDescription& cd, const VIEWER_SETTINGS& settings,
                       std::vector<std::uint8_t> catalogue, const fs::path& path,
                       WrittenCd& written) {
  VIEWER_TRAILER trailer;
  trailer.StubSize = size32(cd.Stub.size(), "the program image");
  trailer.CatalogueSize = size32(catalogue.size(), "the catalogue");
  trailer.ItemCount = static_cast<std::uint32_t>(cd.Items.size());
  std::vector<std::uint8_t> licence;
  if (cd.Licence) licence.assign(cd.Licence->begin(), cd.Licence->end());
  trailer.LicenceSize = size32(licence.size(), "the licence");
  std::vector<std::uint8_t> settings_region = encode_settings(settings);
  // The encoded block is padded with zeros or cut to cd.SettingsSize, and the trailer records that
  // size.
  settings_region.resize(cd.SettingsSize, 0);
  trailer.SettingsSize = cd.SettingsSize;
  trailer.BackgroundSize = size32(cd.Background.size(), "the background");
  trailer.LogoSize = size32(cd.Logo.size(), "the logo");
  trailer.FontSize = size32(cd.Font.size(), "the font");
  trailer.TrailerMagic = TRAILER_MAGIC;

  written.ViewerPath = path;
  written.Trailer = trailer;
  FilePtr viewer = open_file(path.string(), "wb");
  if (!viewer) throw WriterError("cannot create " + path.string());
  // This order has to match the trailer's fields: the plain stub, then catalogue, licence,
  // settings, background, logo and font, each enciphered, then the plain trailer last.
  write_all(viewer.get(), cd.Stub, path);
  write_all(viewer.get(), enciphered(std::move(catalogue)), path);
  write_all(viewer.get(), enciphered(std::move(licence)), path);
  write_all(viewer.get(), enciphered(std::move(settings_region)), path);
  write_all(viewer.get(), enciphered(cd.Background), path);
  write_all(viewer.get(), enciphered(cd.Logo), path);
  write_all(viewer.get(), enciphered(cd.Font), path);
  const auto trailer_bytes = encode_trailer(trailer);
  write_all(viewer.get(), {trailer_bytes.begin(), trailer_bytes.end()}, path);
  if (!close_checked(viewer)) throw WriterError("cannot write " + path.string());
}

}  // namespace

WrittenCd write_cd(const CdDescription& cd, const fs::path& out_dir) {
  // Runs before anything is encoded or enciphered.
  unscramble_stored_values();
  std::error_code error;
  fs::create_directories(out_dir, error);
  if (error) throw WriterError("cannot create " + out_dir.string() + ": " + error.message());
  std::string content_key;
  const VIEWER_SETTINGS settings = stored_settings(cd, content_key);
  WrittenCd written;
  std::vector<std::uint8_t> catalogue =
      write_data_files(cd, out_dir, xor_all_key_byte(content_key.c_str()), written);
  write_viewer_file(cd, settings, std::move(catalogue), out_dir / cd.ViewerName, written);
  return written;
}

namespace {

std::string stored_name(const fs::path& path, std::string_view codepage) {
  // Only the last path component is converted. An empty result from from_utf8 means the code page
  // has no byte for some character. The 255-byte limit applies to the converted bytes.
  const std::string utf8 = path.filename().string();
  auto name = from_utf8(utf8, codepage);
  if (!name)
    throw CodePageError("the name " + path.string() + " has characters that code page " +
                        std::string(codepage) + " cannot hold");
  if (name->size() > MAX_NAME_LENGTH)
    throw WriterError("the name " + path.string() + " is longer than 255 bytes");
  return *name;
}

void describe_folder(CdDescription& cd, const fs::path& folder, std::uint32_t folder_id,
                     std::uint32_t& next_id, std::string_view codepage) {
  std::vector<fs::directory_entry> files, folders;
  std::error_code error;
  // Iteration stops at the first error and then throws. Links are skipped, and entries that are
  // neither folders nor regular files are left out.
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const fs::directory_entry& entry = *it;
    if (entry.is_symlink(error)) continue;  // never follow links out of the tree
    if (entry.is_directory(error))
      folders.push_back(entry);
    else if (entry.is_regular_file(error))
      files.push_back(entry);
  }
  if (error) throw WriterError("cannot read " + folder.string() + ": " + error.message());
  // Compares filename strings byte by byte, so "B" sorts before "a".
  auto by_name = [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().string() < b.path().filename().string();
  };
  std::sort(files.begin(), files.end(), by_name);
  std::sort(folders.begin(), folders.end(), by_name);
  auto add_item = [&](const fs::path& path, std::uint32_t kind) -> WriterItem& {
    WriterItem item;
    item.Id = next_id++;
    item.ParentId = folder_id;
    item.Kind = kind;
    item.Name = stored_name(path, codepage);
    return cd.Items.emplace_back(std::move(item));
  };
  // Files come first, then each sub-folder followed at once by everything inside it. With files a
  // and b and a sub-folder X holding c, the ids are a=2, b=3, X=4, c=5.
  for (const auto& file : files) add_item(file.path(), KIND_FILE).SourcePath = file.path();
  for (const auto& sub : folders) {
    const std::uint32_t id = add_item(sub.path(), KIND_FOLDER).Id;
    describe_folder(cd, sub.path(), id, next_id, codepage);
  }
}

}  // namespace

CdDescription describe_directory(const fs::path& source, std::string_view codepage) {
  std::error_code error;
  if (!fs::is_directory(source, error)) throw WriterError(source.string() + " is not a directory");
  CdDescription cd;
  WriterItem root;
  // The root record has Id 1 and parent 0, and its children name 1 as their parent.
  root.Id = 1;
  root.ParentId = 0;
  root.Kind = KIND_WHOLE_CD;
  root.CryptFlags = CRYPT_ENCRYPTED;
  const fs::path absolute = fs::absolute(source, error).lexically_normal();
  // A path with a trailing separator has an empty filename, so its parent supplies the name. A
  // file-system root has no name at all and gets ROOT_LABEL.
  fs::path named = absolute.has_filename() ? absolute : absolute.parent_path();
  root.Name = named.filename().empty() ? std::string(ROOT_LABEL) : stored_name(named, codepage);
  cd.Items.push_back(std::move(root));
  // Ids from 2 onward go to the tree's items in visiting order.
  std::uint32_t next_id = 2;
  describe_folder(cd, source, 1, next_id, codepage);
  return cd;
}

}  // namespace kelvora
