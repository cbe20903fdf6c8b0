/*
 * The tests write small CDs with write_cd into temporary folders and read them back as the viewer
 * does: load_viewer_file, then load_catalogue from it, then copy_decrypt of each entry with the
 * viewer's content key. They cover the tree describe_directory builds, contents split over data
 * files, passwords and licences, plain storage and explicit locations. The last test checks the
 * code-page layer's Windows-1252 conversions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/container/ciphers.h"
#include "viewer/base/file_system.h"
#include "viewer/container/password.h"
#include "viewer/container/viewer_file.h"
#include "viewer/base/codepage.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Reads a file entry's contents back the way the viewer does.
std::vector<std::uint8_t> contents_of(const fs::path& cd_dir, const CryptItem& item,
                                      const char* key) {
  // DataFile is stored with backslashes, so they become forward slashes before it is joined to the
  // CD folder. Size bytes from DataOffset are then decrypted into a scratch file.
  std::string relative = item.DataFile;
  for (char& ch : relative)
    if (ch == '\\') ch = '/';
  FilePtr in = open_file((cd_dir / relative).string(), "rb");
  EXPECT_TRUE(in) << relative;
  if (!in) return {};
  seek_to(in.get(), item.DataOffset);
  TempDir scratch;
  FilePtr out = open_file((scratch / "out").string(), "wb");
  EXPECT_EQ(copy_decrypt(key, out.get(), in.get(), item.Size), 1);
  // The output file is released before being read back, so all its bytes are written out.
  out.reset();
  return test::read_file(scratch / "out");
}

struct Loaded {
  ViewerFile viewer;
  Catalogue catalogue;
};
// The catalogue is loaded from the viewer file, so the viewer file must be loaded first.
Loaded load(const WrittenCd& written) {
  Loaded l;
  EXPECT_TRUE(load_viewer_file(written.ViewerPath.string(), l.viewer));
  EXPECT_TRUE(load_catalogue(l.viewer, l.catalogue));
  return l;
}

// Files come before folders, each group in byte order, so "Caf" (0x43) precedes "b" (0x62). Ids
// follow level by level, so deep.bin gets 6. The UTF-8 name is stored as the 1252 byte E9, and the
// empty folder is kept.
TEST(Writer, DescribesADirectoryTreeFolderFilesFirst) {
  TempDir src;
  test::write_file(src / "Root" / "b.txt", "bee");
  test::write_file(src / "Root" / "Caf\xC3\xA9.txt", "coffee");
  test::write_file(src / "Root" / "Sub" / "deep.bin", test::pattern_bytes(5000, 1));
  fs::create_directories(src.path() / "Root" / "Empty");
  const CdDescription cd = describe_directory(src.path() / "Root");
  std::vector<std::string> shape;
  for (const WriterItem& item : cd.Items)
    shape.push_back(std::to_string(item.Id) + ":" + std::to_string(item.ParentId) + ":" +
                    std::to_string(item.Kind) + ":" + item.Name);
  EXPECT_EQ(shape, (std::vector<std::string>{"1:0:777:Root", "2:1:999:Caf\xE9.txt", "3:1:999:b.txt",
                                             "4:1:888:Empty", "5:1:888:Sub", "6:5:999:deep.bin"}));
}

// Files of 0 to 2000 bytes with a 1000-byte limit give over two data files, none larger than the
// 2000-byte content. Root and F are entries 0 and 1.
TEST(Writer, ContentsRoundTripWithTheStoredKeyAcrossDataFiles) {
  TempDir dir;
  CdDescription cd;
  cd.Items = {test::root_item(), test::folder_item(2, 1, "F")};
  std::vector<std::vector<std::uint8_t>> contents;
  for (std::uint32_t i = 0; i < 6; ++i) {
    contents.push_back(test::pattern_bytes(400 * i, i));
    cd.Items.push_back(test::file_item(10 + i, 2, "f" + std::to_string(i), contents.back()));
  }
  set_content_key(cd.Settings, "stored key");
  cd.MaxDataFile = 1000;
  cd.DataFileName = "DATA\\PART%u.DAT";
  const WrittenCd written = write_cd(cd, dir.path());
  EXPECT_GT(written.DataFiles.size(), 2u);
  for (const fs::path& p : written.DataFiles) EXPECT_LE(fs::file_size(p), 2000u);
  Loaded l = load(written);
  for (std::uint32_t i = 0; i < 6; ++i) {
    const CryptItem& item = l.catalogue.Entries[2 + i];
    EXPECT_EQ(item.DataFile.rfind("DATA\\PART", 0), 0u) << item.DataFile;
    EXPECT_EQ(contents_of(dir.path(), item, l.viewer.Settings.content_key()), contents[i]) << i;
  }
  // The data files hold ciphertext, not the plain bytes.
  const auto raw = test::read_file(written.DataFiles.back());
  EXPECT_NE(raw, std::vector<std::uint8_t>(contents[5].begin(), contents[5].end()));
}

TEST(Writer, APasswordCdStoresTheCheckBlockAndEnciphersWithThePassword) {
  TempDir dir;
  CdDescription cd;
  cd.Items = {test::root_item(), test::file_item(2, 1, "s.txt", "secret contents")};
  cd.Password = "Open Sesame";
  cd.Licence = "Be nice.";
  const WrittenCd written = write_cd(cd, dir.path());
  Loaded l = load(written);
  EXPECT_TRUE(l.viewer.Settings.Flags & FLAG_PASSWORD);
  EXPECT_TRUE(l.viewer.Settings.Flags & FLAG_LICENCE);
  // The password check is case-sensitive.
  EXPECT_EQ(check_password(l.viewer.Settings, "open Sesame"), PasswordResult::Incorrect);
  ASSERT_EQ(check_password(l.viewer.Settings, "Open Sesame"), PasswordResult::Correct);
  EXPECT_EQ(contents_of(dir.path(), l.catalogue.Entries[1], l.viewer.Settings.content_key()),
            test::bytes_of("secret contents"));
}

TEST(Writer, AnEmptyContentKeyStoresContentsInPlain) {
  TempDir dir;
  CdDescription cd;
  cd.Items = {test::root_item(), test::file_item(2, 1, "p.txt", "plain text")};
  const WrittenCd written = write_cd(cd, dir.path());
  // Without set_content_key, the first data file holds the bytes exactly as given.
  EXPECT_EQ(test::read_file(written.DataFiles.at(0)), test::bytes_of("plain text"));
}

TEST(Writer, ExplicitLocationsAreStoredAsGiven) {
  TempDir dir;
  CdDescription cd;
  WriterItem ghost = test::file_item(2, 1, "ghost");
  ghost.DataFile = "NOWHERE.DAT";
  ghost.DataOffset = 77;
  ghost.Size = 12345;
  cd.Items = {test::root_item(), ghost};
  const WrittenCd written = write_cd(cd, dir.path());
  // With a location given, nothing is written for the item, and its file name, offset and size are
  // stored unchanged.
  EXPECT_TRUE(written.DataFiles.empty());
  Loaded l = load(written);
  EXPECT_EQ(l.catalogue.Entries[1].DataFile, "NOWHERE.DAT");
  EXPECT_EQ(l.catalogue.Entries[1].DataOffset, 77u);
  EXPECT_EQ(l.catalogue.Entries[1].Size, 12345u);
}

// Bytes 1 to 255 round-trip, and windows-1252, 1252 and CP1252 all name the code page. A character
// with no 1252 byte, a cut sequence or an unknown name gives an empty result.
TEST(Codepage, Windows1252RoundTripsEveryByte) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const auto utf8 = to_utf8(all, "windows-1252");
  ASSERT_TRUE(utf8);
  EXPECT_EQ(*to_utf8("\x80\xE9", "1252"), "\xE2\x82\xAC\xC3\xA9");
  EXPECT_EQ(from_utf8(*utf8, "CP1252"), all);
  EXPECT_FALSE(from_utf8("\xE4\xB8\xAD", "windows-1252")) << "no byte for U+4E2D";
  EXPECT_FALSE(from_utf8("\xC3", "windows-1252")) << "cut sequence";
  EXPECT_FALSE(to_utf8("x", "no-such-code-page"));
}

}  // namespace
}  // namespace kelvora
