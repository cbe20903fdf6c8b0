// The mounted CD without FUSE: the tree a mount shows (names, refusals,
// renamed twins, deep folders) and its reads at any offset, from whole,
// missing and short data files.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "cli/mount_reader.h"
#include "cli/mount_tree.h"
#include "tests/support/test_support.h"
#include "viewer/base/codepage.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/container/ciphers.h"
#include "viewer/container/viewer_file.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using cli::MountNodeIndex;
using cli::MountTree;
using cli::NO_MOUNT_NODE;
using test::file_item;
using test::folder_item;
using test::root_item;

// Converts a stored name from windows-1251 to UTF-8. When to_utf8 gives no value, the stored bytes
// are kept, so every name still yields a path.
std::string from_1251(const std::string& text) {
  return to_utf8(text, "windows-1251").value_or(text);
}

// Builds a catalogue from the writer items and the mount tree over it. The converter defaults to
// from_1251; MountRead passes an empty one instead.
MountTree tree_of(const std::vector<WriterItem>& items,
                  const cli::NameConverter& utf8 = from_1251) {
  const Catalogue catalogue = test::catalogue_of(items);
  return cli::build_mount_tree(catalogue, utf8);
}

// Every node's path, in the tree's order.
std::vector<std::string> paths_of(const MountTree& tree) {
  // The loop starts at node 1, so node 0 gets no path. Folders end in a slash so the expected
  // lists tell them from files.
  std::vector<std::string> paths;
  for (MountNodeIndex n = 1; n < tree.Nodes.size(); ++n)
    paths.push_back(tree.path_of(n) + (tree.Nodes[n].Folder ? "/" : ""));
  return paths;
}

// decrypt_at, given a piece's offset in the file, must undo xor_all on just that piece. The
// offsets sit on and beside 4096 and 1048576 boundaries and at the last byte, and the lengths run
// past the end, each tried with keys of several lengths.
TEST(DecryptAt, APieceDecipheredAtItsOffsetEqualsThatPieceOfTheWholeFile) {
  const std::vector<std::uint8_t> plain = test::pattern_bytes(3 * 1048576 + 17, 5);
  const std::size_t offsets[] = {
      0, 1, 4095, 4096, 1048575, 1048576, 2 * 1048576 + 9, plain.size() - 1};
  const std::size_t lengths[] = {1, 7, 4096, 131072, 1048577};
  for (const char* key : {"", "k", "Harbour-Light", "bb", "\xE9t\xE9"}) {
    std::vector<std::uint8_t> stored = plain;
    xor_all(key, stored.data(), stored.size());  // as the writer enciphers
    for (std::size_t offset : offsets)
      for (std::size_t length : lengths) {
        // Lengths are clamped to the file's end. At offset plain.size() - 1, every length gives a
        // piece of one byte.
        const std::size_t count = std::min(length, plain.size() - offset);
        std::vector<std::uint8_t> piece(stored.begin() + offset, stored.begin() + offset + count);
        decrypt_at(key, offset, piece.data(), piece.size());
        ASSERT_TRUE(std::equal(piece.begin(), piece.end(), plain.begin() + offset))
            << "key " << key << " offset " << offset << " length " << length;
      }
  }
}

// File 7 names parent 99, which no item has: it appears nowhere in the expected paths and leaves
// no note.
TEST(MountTree, ShowsFoldersAndFilesAsExtractWritesThemWithConvertedNames) {
  const MountTree tree =
      tree_of({root_item(1), folder_item(2, 1, "\xC4\xEE\xEA\xF3\xEC\xE5\xED\xF2\xFB"),
               file_item(3, 2, "\xF4\xE0\xE9\xEB.txt", "x"), folder_item(4, 2, "Deep"),
               file_item(5, 4, "d", "dd"), file_item(6, 1, "top.txt", "t"),
               file_item(7, 99, "orphan", "o")});
  // In each folder its files come first, then each subfolder followed by its contents. So top.txt
  // precedes the converted folder, and the file in that folder precedes Deep.
  EXPECT_EQ(paths_of(tree),
            (std::vector<std::string>{"Kelvora/", "Kelvora/top.txt",
                                      "Kelvora/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0"
                                      "\xBD\xD1\x82\xD1\x8B/",
                                      "Kelvora/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0"
                                      "\xBD\xD1\x82\xD1\x8B/\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB.txt",
                                      "Kelvora/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0"
                                      "\xBD\xD1\x82\xD1\x8B/Deep/",
                                      "Kelvora/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0"
                                      "\xBD\xD1\x82\xD1\x8B/Deep/d"}));
  EXPECT_TRUE(tree.Notes.empty());
  // The doubled slash before Deep is passed over, and the path still reaches d.
  const MountNodeIndex d = tree.find(
      "/Kelvora/\xD0\x94\xD0\xBE\xD0\xBA\xD1\x83\xD0\xBC\xD0\xB5\xD0\xBD\xD1\x82\xD1\x8B//Deep/d");
  ASSERT_NE(d, NO_MOUNT_NODE);
  EXPECT_EQ(tree.Nodes[d].Size, 2u);
  EXPECT_EQ(tree.find("/"), cli::MOUNT_ROOT);
  EXPECT_EQ(tree.find("/Kelvora/nothing"), NO_MOUNT_NODE);
  // A path that goes on below a file gives NO_MOUNT_NODE rather than the file.
  EXPECT_EQ(tree.find("/Kelvora/top.txt/x"), NO_MOUNT_NODE);
  // SubFolders counts direct subfolders only: Kelvora has one, though Deep lies below it.
  EXPECT_EQ(tree.Nodes[tree.find("/Kelvora")].SubFolders, 1u);
}

// Each case is a file whose name the tree refuses, and its note must carry the case's reason. The
// folder PRN is refused too, and inside.txt beneath it leaves no note of its own. So Notes holds
// one note per case plus one.
TEST(MountTree, LeavesOutUnsafeNamesAndSaysWhyOnce) {
  struct Case {
    std::string stored;
    const char* reason;
  } cases[] = {
      {"..", "the name would leave the target directory"},
      {"CON.txt", "the name is a device name"},
      {"a:b", "the name holds a drive or a colon"},
      {"\\abs", "the name is an absolute path"},
      {"sub\\x.txt", "the name holds a path separator"},
      {".", "the name has an empty or \".\" part"},
      {"", "the name is empty"},
      {std::string(200, '\xE0'), "the name is longer than 255 bytes"},  // 400 bytes in UTF-8
  };
  std::vector<WriterItem> items{root_item(1)};
  std::uint32_t id = 10;
  for (const Case& c : cases) items.push_back(file_item(id++, 1, c.stored, "x"));
  items.push_back(folder_item(id++, 1, "PRN"));
  items.push_back(file_item(id, id - 1, "inside.txt", "x"));
  items.push_back(file_item(id + 1, 1, "kept.txt", "x"));
  const MountTree tree = tree_of(items);
  EXPECT_EQ(paths_of(tree), (std::vector<std::string>{"Kelvora/", "Kelvora/kept.txt"}));
  ASSERT_EQ(tree.Notes.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i)
    EXPECT_NE(tree.Notes[i].find(std::string(": ") + cases[i].reason + "."), std::string::npos)
        << tree.Notes[i];
  // A note gives the path the entry would have had, then the reason. Notes follow item order, so
  // CON.txt's is the second.
  EXPECT_EQ(tree.Notes[1], "Kelvora/CON.txt is left out: the name is a device name.");
  EXPECT_EQ(tree.Notes.back(), "Kelvora/PRN is left out: the name is a device name.");
}

// Twins are numbered in item order. The second and third a.txt become a (2).txt and a (3).txt,
// which pushes the stored a (2).txt to a (2) (2).txt. The number goes before the extension, while
// .rc and the folder v1.2 take it at the end.
TEST(MountTree, EntriesOfOneNameInAFolderAreAllShownAndTheLaterOnesRenamed) {
  const MountTree tree =
      tree_of({root_item(1), file_item(2, 1, "a.txt", "1"), file_item(3, 1, "a.txt", "2"),
               file_item(4, 1, "a.txt", "3"), file_item(5, 1, "a (2).txt", "4"),
               file_item(6, 1, ".rc", "5"), file_item(7, 1, ".rc", "6"),
               file_item(8, 1, "v1.2", "7"), folder_item(9, 1, "v1.2"), root_item(20)});
  // The second root's entries are shown in Kelvora, as extract writes them.
  EXPECT_EQ(paths_of(tree),
            (std::vector<std::string>{"Kelvora/", "Kelvora/a.txt", "Kelvora/a (2).txt",
                                      "Kelvora/a (3).txt", "Kelvora/a (2) (2).txt", "Kelvora/.rc",
                                      "Kelvora/.rc (2)", "Kelvora/v1.2", "Kelvora/v1.2 (2)/"}));
  // One note per renamed entry, naming its stored path and its shown name; the first entry of each
  // name gets none.
  EXPECT_EQ(
      tree.Notes,
      (std::vector<std::string>{
          "Kelvora/a.txt is shown as a (2).txt: an earlier entry of its folder has its name.",
          "Kelvora/a.txt is shown as a (3).txt: an earlier entry of its folder has its name.",
          "Kelvora/a (2).txt is shown as a (2) (2).txt: an earlier entry of its folder has "
          "its name.",
          "Kelvora/.rc is shown as .rc (2): an earlier entry of its folder has its name.",
          "Kelvora/v1.2 is shown as v1.2 (2): an earlier entry of its folder has its name."}));
}

// What the issue of three front ends deciding apart showed: a folder
// without a parent beside Kelvora, a twin of a 255-byte name shown as 259
// bytes, letter case telling two names apart that Windows folds into one.
TEST(MountTree, OrphansGoBelowKelvoraAndNumberedNamesKeepTheLimit) {
  // The 255-byte name's twin is cut in its stem: 251 n's become 247, so that 247 + " (2).txt" is
  // again 255 bytes.
  const std::string long_name = std::string(251, 'n') + ".txt";
  const MountTree tree =
      tree_of({root_item(1), file_item(2, 1, long_name, "1"), file_item(3, 1, long_name, "2"),
               file_item(4, 1, "Readme.txt", "3"), file_item(5, 1, "README.TXT", "4"),
               folder_item(6, 99, "Lost"), file_item(7, 6, "in.txt", "5")});
  const std::string cut = std::string(247, 'n') + " (2).txt";
  // Readme.txt and README.TXT differ only in letter case and are treated as twins, the later one
  // numbered. Folder Lost, whose parent 99 is absent, is placed in Kelvora with its file.
  EXPECT_EQ(paths_of(tree),
            (std::vector<std::string>{"Kelvora/", "Kelvora/" + long_name, "Kelvora/" + cut,
                                      "Kelvora/Readme.txt", "Kelvora/README (2).TXT",
                                      "Kelvora/Lost/", "Kelvora/Lost/in.txt"}));
  EXPECT_EQ(cut.size(), 255u);
  EXPECT_EQ(tree.Notes.back(), "Lost has no parent folder on the CD: it is shown in Kelvora.");
}

// All 50000 files of one name must be shown. The first keeps its name and the rest are numbered 2
// to 50000, so same (50000).txt must exist.
TEST(MountTree, FiftyThousandTwinsAreNamedInLinearTime) {
  std::vector<WriterItem> items{root_item(1)};
  constexpr std::uint32_t TWINS = 50000;
  for (std::uint32_t i = 0; i < TWINS; ++i) items.push_back(file_item(i + 2, 1, "same.txt", ""));
  const MountTree tree = tree_of(items);
  const MountNodeIndex kelvora = tree.find("/Kelvora");
  ASSERT_NE(kelvora, NO_MOUNT_NODE);
  EXPECT_EQ(tree.Nodes[kelvora].Children.size(), TWINS);
  EXPECT_NE(tree.child(kelvora, "same (50000).txt"), NO_MOUNT_NODE);
}

// A chain of 20000 folders named d is built. Only 508 levels are shown because "Kelvora" plus 508
// "/d" is 7 + 1016 = 1023 bytes, and a 509th would pass the limit.
TEST(MountTree, DeepFoldersNeedNoDeepStack) {
  std::vector<WriterItem> items{root_item(1)};
  constexpr std::uint32_t DEPTH = 20000;
  for (std::uint32_t i = 0; i < DEPTH; ++i) items.push_back(folder_item(i + 2, i + 1, "d"));
  items.push_back(file_item(DEPTH + 2, DEPTH + 1, "end", "e"));
  const MountTree tree = tree_of(items);
  // Down to the path limit, as extract writes them: "Kelvora" and 508
  // times "/d" make 1,023 bytes.
  MountNodeIndex n = tree.find("/Kelvora");
  std::uint32_t depth = 0;
  // Follows the child d down until there is none, counting the levels.
  for (MountNodeIndex next; (next = tree.child(n, "d")) != NO_MOUNT_NODE; n = next) ++depth;
  EXPECT_EQ(depth, 508u);
  EXPECT_EQ(tree.path_of(n).size(), 1023u);
  // One note only: the first folder past the limit is left out, and the folders and the file below
  // it leave no notes of their own.
  ASSERT_EQ(tree.Notes.size(), 1u);
  EXPECT_NE(tree.Notes[0].find("/d is left out: its path would be longer than 1023 bytes."),
            std::string::npos);
}

// A CD of three data files (one file each) and the reader over it.
class MountRead : public ::testing::Test {
 protected:
  test::TempDir dir;
  // big is 5 MiB plus 123 bytes of pattern, so random ranges cross several 1 MiB boundaries.
  std::vector<std::uint8_t> big = test::pattern_bytes(5 * 1048576 + 123, 9);
  WrittenCd written;
  ViewerFile viewer;
  Catalogue catalogue;
  MountTree tree;
  // Captures every report made while the reader is built or reads.
  test::MessageRecorder messages;

  // The tests below rely on DataFiles[0], [1] and [2] holding big.bin, b.txt and c.txt, in that
  // order.
  void SetUp() override {
    CdDescription d;
    d.Items = {root_item(1), file_item(2, 1, "big.bin", big), file_item(3, 1, "b.txt", "bbbb"),
               file_item(4, 1, "c.txt", "cccccccc"), file_item(5, 1, "empty", "")};
    set_content_key(d.Settings, "Harbour-Light");
    d.MaxDataFile = 1;  // every file in a data file of its own
    written = write_cd(d, dir.path());
    ASSERT_GE(written.DataFiles.size(), 3u);
  }
  // Loads the viewer file and the catalogue, builds the tree without a name converter, and makes
  // the reader with the content key read back from the settings. Tests may damage data files
  // before calling it.
  cli::MountReader open() {
    EXPECT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
    EXPECT_TRUE(load_catalogue(viewer, catalogue));
    tree = cli::build_mount_tree(catalogue, {});
    return cli::MountReader(viewer, catalogue, tree, viewer.Settings.content_key());
  }
  // Reads into a buffer of size bytes and trims it to the count read. got keeps the raw result, a
  // negative errno such as -EIO on failure, and the string is then empty.
  std::string read(const cli::MountReader& reader, const char* path, std::uint64_t offset,
                   std::size_t size, long& got) {
    std::string out(size, '\0');
    got = reader.read(tree.find(path), offset, size, out.data());
    out.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return out;
  }
};

TEST_F(MountRead, RandomRangesOfABigFileEqualTheSource) {
  const cli::MountReader reader = open();
  EXPECT_EQ(reader.faulty_files(), 0u);
  EXPECT_TRUE(messages.Messages.empty());
  std::mt19937 random(3);
  for (int i = 0; i < 200; ++i) {
    // Offsets anywhere in big.bin and sizes up to 300000 bytes. A range past the end must come
    // back short, ending at the file's end.
    const std::uint64_t offset = random() % big.size();
    const std::size_t size = 1 + random() % 300000;
    long got = 0;
    const std::string piece = read(reader, "/Kelvora/big.bin", offset, size, got);
    const std::size_t expected = std::min<std::size_t>(size, big.size() - offset);
    ASSERT_EQ(got, static_cast<long>(expected)) << offset;
    ASSERT_EQ(std::memcmp(piece.data(), big.data() + offset, piece.size()), 0) << offset;
  }
  long got = -1;
  // At exactly the end a read gives 0 bytes, not an error. c.txt holds 8 bytes, so reading 100
  // from offset 6 gives the last 2.
  EXPECT_EQ(read(reader, "/Kelvora/big.bin", big.size(), 10, got), "");
  EXPECT_EQ(got, 0);
  EXPECT_EQ(read(reader, "/Kelvora/c.txt", 6, 100, got), "cc");
  EXPECT_EQ(read(reader, "/Kelvora/empty", 0, 100, got), "");
  EXPECT_EQ(got, 0);
}

// b.txt's data file is removed and c.txt's cut to 5 bytes before the reader is built. The reader
// must still be made, count both files as faulty, and report each only once.
TEST_F(MountRead, AMissingAndAShortDataFileFailTheirReadsOnlyAndAreReportedOnce) {
  fs::remove(written.DataFiles[1]);          // b.txt's
  fs::resize_file(written.DataFiles[2], 5);  // c.txt's: 5 of its 8 bytes
  const cli::MountReader reader = open();
  EXPECT_EQ(reader.faulty_files(), 2u);
  // Expected: the failed open, then the short file naming c.txt, then a summary for KELVORA2.DAT
  // with its one file.
  const std::vector<std::string> reported = messages.lines();
  ASSERT_EQ(reported.size(), 3u) << ::testing::PrintToString(reported);
  EXPECT_EQ(reported[0], "Error:(345634)|Cannot open .dat file.");
  EXPECT_EQ(reported[1], "Error:(345638)|The data file KELVORA3.DAT is too short for [c.txt].");
  EXPECT_EQ(reported[2],
            "Error:(345634)|The data file KELVORA2.DAT cannot be opened: reads of its 1 file "
            "fail.");
  long got = 0;
  for (int twice = 0; twice < 2; ++twice) {
    read(reader, "/Kelvora/b.txt", 0, 4, got);
    EXPECT_EQ(got, -EIO);
    // Bytes 0 to 4 of c.txt are still on disk and read whole. A range that reaches byte 5 fails
    // entirely with -EIO instead of returning the part that exists.
    EXPECT_EQ(read(reader, "/Kelvora/c.txt", 0, 5, got), "ccccc");
    read(reader, "/Kelvora/c.txt", 3, 4, got);
    EXPECT_EQ(got, -EIO);
    // big.bin's data file is untouched, so its reads go on working.
    EXPECT_EQ(read(reader, "/Kelvora/big.bin", 1, 3, got).size(), 3u);
  }
  // The second round of reads added no reports.
  EXPECT_EQ(messages.lines().size(), 3u);
}

// The data file is cut to 1 MiB after the reader is built. Reads inside that first megabyte stay
// whole, reads past it fail with -EIO, and only one report is made.
TEST_F(MountRead, ADataFileThatShrinksAfterMountingFailsWithEioReportedOnce) {
  const cli::MountReader reader = open();
  fs::resize_file(written.DataFiles[0], 1048576);
  long got = 0;
  EXPECT_EQ(read(reader, "/Kelvora/big.bin", 1000, 1000, got).size(), 1000u);
  read(reader, "/Kelvora/big.bin", 2 * 1048576, 1000, got);
  EXPECT_EQ(got, -EIO);
  read(reader, "/Kelvora/big.bin", 3 * 1048576, 1000, got);
  EXPECT_EQ(got, -EIO);
  EXPECT_EQ(messages.lines(),
            (std::vector<std::string>{
                "Error:(345638)|The data file KELVORA1.DAT is too short for [big.bin]."}));
}

// A CD of far more data files than may stay open: every file reads whole
// in any order with at most MAX_OPEN_DATA_FILES open, and a data file
// closed and then removed fails its reads with EIO, said once.
std::string numbered(const char* prefix, std::uint32_t n) {
  // Appends n in decimal to the prefix, as in f7 or "file 7".
  std::string text(prefix);
  text += std::to_string(n);
  return text;
}

// Three times MAX_OPEN_DATA_FILES files, each in a data file of its own, are read in three rounds:
// in order, at random, then in order again. The count of open data files is checked after every
// read.
TEST(MountReadMany, DataFilesAreOpenedOnDemandWithABoundedNumberOpen) {
  constexpr std::uint32_t FILES = 3 * cli::MAX_OPEN_DATA_FILES;
  test::TempDir dir;
  test::MessageRecorder messages;
  CdDescription d;
  d.Items = {root_item(1)};
  for (std::uint32_t i = 0; i < FILES; ++i)
    d.Items.push_back(file_item(2 + i, 1, numbered("f", i), numbered("file ", i)));
  set_content_key(d.Settings, "Harbour-Light");
  d.MaxDataFile = 1;
  const WrittenCd written = write_cd(d, dir.path());
  ASSERT_EQ(written.DataFiles.size(), FILES);
  ViewerFile viewer;
  Catalogue catalogue;
  ASSERT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
  ASSERT_TRUE(load_catalogue(viewer, catalogue));
  const MountTree tree = cli::build_mount_tree(catalogue, {});
  const cli::MountReader reader(viewer, catalogue, tree, viewer.Settings.content_key());
  EXPECT_EQ(reader.faulty_files(), 0u);
  EXPECT_LE(reader.open_data_files(), cli::MAX_OPEN_DATA_FILES);
  std::mt19937 random(5);
  for (int round = 0; round < 3; ++round)
    for (std::uint32_t k = 0; k < FILES; ++k) {
      // Round 1 picks files at random, so data files are closed and reopened out of order.
      const std::uint32_t i = round == 1 ? static_cast<std::uint32_t>(random() % FILES) : k;
      const std::string want = numbered("file ", i);
      std::string out(64, '\0');
      const long got = reader.read(tree.find(numbered("/Kelvora/f", i)), 0, 64, out.data());
      ASSERT_EQ(got, static_cast<long>(want.size())) << i;
      EXPECT_EQ(out.substr(0, want.size()), want);
      ASSERT_LE(reader.open_data_files(), cli::MAX_OPEN_DATA_FILES);
    }
  EXPECT_TRUE(messages.Messages.empty());
  // The last round read them in order: the first is long closed.
  fs::remove(written.DataFiles[0]);
  for (int twice = 0; twice < 2; ++twice) {
    char out[8];
    EXPECT_EQ(reader.read(tree.find("/Kelvora/f0"), 0, 4, out), -EIO);
  }
  const std::vector<std::string> said = messages.lines();
  ASSERT_FALSE(said.empty());
  // The last report names the data file by its own name on disk.
  EXPECT_EQ(said.back(), "Error:(345634)|The data file " +
                             written.DataFiles[0].filename().string() +
                             " cannot be opened again: reads of its files fail.");
  EXPECT_EQ(messages.lines().size(), said.size());
  char out[8];
  // f1 lies in another data file, so it still reads its 4 bytes.
  EXPECT_EQ(reader.read(tree.find("/Kelvora/f1"), 0, 4, out), 4);
}

}  // namespace
}  // namespace kelvora
