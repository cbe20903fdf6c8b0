/*
 * Exercises the export engine from end to end. Each test writes a CD with the writer, loads it the
 * way the viewer does through the Cd fixture, and then runs an Extractor via export_folder or
 * export_selection. It compares the exported directory, flattened by tree_of, with the expected
 * map, and checks the Result and Progress counters and the messages a MessageRecorder collected
 * during the export. Further tests cover the export plan on its own, the device-name check under
 * different code pages, make_dir_path and the temp-file list.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "viewer/base/path_text.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/extract/engine.h"
#include "viewer/extract/export_plan.h"
#include "viewer/extract/temp_files.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::file_item;
using test::folder_item;
using test::MessageRecorder;
using test::root_item;
using test::TempDir;

// Every regular file below a directory as relative path -> contents.
std::map<std::string, std::string> tree_of(const fs::path& root) {
  // Directories are keyed with a trailing "/" and empty contents, and links are recorded as
  // "<link>" without being read. A root that does not exist gives an empty map.
  std::map<std::string, std::string> files;
  if (!fs::exists(root)) return files;
  // The recursive iterator does not descend into directory links, so nothing behind a planted link
  // is listed as if it were inside the tree.
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string relative = fs::relative(entry.path(), root).generic_string();
    if (entry.is_symlink())
      files[relative] = "<link>";
    else if (entry.is_directory())
      files[relative + "/"] = "";
    else {
      const auto bytes = test::read_file(entry.path());
      files[relative] = std::string(bytes.begin(), bytes.end());
    }
  }
  return files;
}

// A CD written by the writer and loaded as the viewer loads it.
struct Cd {
  // Declared first, so the temporary directory exists before the constructor writes the CD into
  // it.
  TempDir dir;
  ViewerFile viewer;
  Catalogue catalogue;
  fs::path cd_dir() const { return dir / "cd"; }
  fs::path out() const { return dir / "out"; }

  explicit Cd(CdDescription description) {
    // The key is stored in the settings before writing; export_all later reads it back from the
    // loaded viewer's settings, so both sides work with the same key.
    set_content_key(description.Settings, "content key");
    const WrittenCd written = write_cd(description, cd_dir());
    // Load failures are recorded as test failures but do not stop the constructor. The test then
    // continues with whatever was loaded.
    EXPECT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
    EXPECT_TRUE(load_catalogue(viewer, catalogue));
  }
  explicit Cd(std::vector<WriterItem> items) : Cd(with_items(std::move(items))) {}
  static CdDescription with_items(std::vector<WriterItem> items) {
    CdDescription d;
    d.Items = std::move(items);
    return d;
  }
  // Exports entry 0, the catalogue's root, into target. The root comes out as a "Kelvora"
  // directory below target, as the expected trees show.
  ExportResult export_all(const std::string& target) {
    Extractor x(viewer, catalogue, viewer.Settings.content_key());
    export_folder(x, 0, target);
    return x.Result;
  }
  ExportResult export_all() { return export_all(out().string()); }
};

TEST(Engine, ExportsTheWholeCdFolderFilesFirstThenSubFolders) {
  Cd cd({root_item(), file_item(2, 1, "top.txt", "top"), folder_item(3, 1, "A"),
         file_item(4, 3, "a1.txt", "a1"), folder_item(5, 3, "B"), folder_item(6, 5, "C"),
         file_item(7, 6, "deep.txt", "three levels"), file_item(8, 3, "a2.txt", "a2"),
         folder_item(9, 1, "Empty"), file_item(10, 1, "zero.bin", "")});
  std::vector<std::string> order;
  ExportOptions options;
  // Progress can arrive several times for one file, so a name is appended only when it differs
  // from the last one recorded.
  options.OnProgress = [&](const ExportProgress& p) {
    if (order.empty() || order.back() != p.CurrentName) order.push_back(p.CurrentName);
  };
  Extractor x(cd.viewer, cd.catalogue, cd.viewer.Settings.content_key(), options);
  MessageRecorder recorder;
  export_folder(x, 0, cd.out().string());
  // The streamed lines()[0] is only evaluated when the expectation fails, that is, when there is
  // at least one message.
  EXPECT_TRUE(recorder.Messages.empty()) << recorder.lines()[0];
  EXPECT_TRUE(x.Result.all_done());
  // Five files, including the empty zero.bin. The folder Empty holds none but still appears in the
  // tree below.
  EXPECT_EQ(x.Result.FilesWritten, 5u);
  EXPECT_EQ(x.Progress.FilesTotal, 5u);
  EXPECT_EQ(x.Progress.FilesDone, 5u);
  EXPECT_EQ(x.Progress.BytesDone, x.Progress.BytesTotal);
  // Within each folder the files come before its subfolders, and a subfolder is finished before
  // the next one starts: a1 and a2 precede deep.txt.
  EXPECT_EQ(order,
            (std::vector<std::string>{"top.txt", "zero.bin", "a1.txt", "a2.txt", "deep.txt"}));
  EXPECT_EQ(tree_of(cd.out()),
            (std::map<std::string, std::string>{{"Kelvora/", ""},
                                                {"Kelvora/top.txt", "top"},
                                                {"Kelvora/zero.bin", ""},
                                                {"Kelvora/A/", ""},
                                                {"Kelvora/A/a1.txt", "a1"},
                                                {"Kelvora/A/a2.txt", "a2"},
                                                {"Kelvora/A/B/", ""},
                                                {"Kelvora/A/B/C/", ""},
                                                {"Kelvora/A/B/C/deep.txt", "three levels"},
                                                {"Kelvora/Empty/", ""}}));
}

TEST(Engine, ChunkBoundariesAndDataFileSplitsComeBackByteForByte) {
  // Sizes at exactly 1048576 bytes, one byte past it, and 3 MiB plus 17. Together with MaxDataFile
  // of 2 MiB below, the larger files have to be split across data files.
  const auto mib = test::pattern_bytes(1048576, 1);
  const auto mib_plus = test::pattern_bytes(1048577, 2);
  const auto odd = test::pattern_bytes(3 * 1048576 + 17, 3);
  CdDescription d =
      Cd::with_items({root_item(), file_item(2, 1, "mib", mib), file_item(3, 1, "mib+1", mib_plus),
                      file_item(4, 1, "odd", odd)});
  d.MaxDataFile = 2 * 1048576;
  Cd cd(std::move(d));
  EXPECT_TRUE(cd.export_all().all_done());
  EXPECT_EQ(test::read_file(cd.out() / "Kelvora" / "mib"), mib);
  EXPECT_EQ(test::read_file(cd.out() / "Kelvora" / "mib+1"), mib_plus);
  EXPECT_EQ(test::read_file(cd.out() / "Kelvora" / "odd"), odd);
}

TEST(Engine, ASecondEntryOfOneNameIsRenamedVisiblyAndExistingFilesAreReplaced) {
  Cd cd({root_item(), file_item(2, 1, "same.txt", "first"), file_item(3, 1, "same.txt", "second"),
         file_item(4, 1, "same.txt", "third")});
  // The old contents are longer than any of the new ones, so leftover bytes after "first" would
  // show that the file was not truncated on replace.
  test::write_file(cd.out() / "Kelvora" / "same.txt", "old contents, longer than both");
  MessageRecorder boxes;
  const ExportResult r = cd.export_all();
  EXPECT_TRUE(r.all_done());
  EXPECT_EQ(r.FilesWritten, 3u);
  // Only the first same.txt meets a file on disk and is replaced. The other two are twins within
  // the export, renamed by the plan, and each one produces one warning.
  EXPECT_EQ(r.FilesReplaced, 1u);
  EXPECT_EQ(r.FilesRenamed, 2u);
  const auto files = tree_of(cd.out() / "Kelvora");
  EXPECT_EQ(files.at("same.txt"), "first");
  EXPECT_EQ(files.at("same (2).txt"), "second");
  EXPECT_EQ(files.at("same (3).txt"), "third");
  EXPECT_EQ(boxes.lines(),
            (std::vector<std::string>{"WARNING (345642):|[same.txt] is exported as [same (2).txt]: "
                                      "another entry of this export has its name.",
                                      "WARNING (345642):|[same.txt] is exported as [same (3).txt]: "
                                      "another entry of this export has its name."}));
}

// The plan numbers twins; the engine's own numbering is only for files
// that were on disk before (--rename), and never takes a name the plan gave.
TEST(Engine, KeptFilesOnDiskAndThePlansTwinsAllSurvive) {
  // Trace: the plan names the twins same.txt and same (2).txt. Both names exist on disk, so with
  // Rename the first moves to same (3).txt, since (2) is taken by the disk and the plan. The
  // second becomes same (2) (2).txt. Both files kept on disk stay untouched.
  Cd cd({root_item(), file_item(2, 1, "same.txt", "first"), file_item(3, 1, "same.txt", "second")});
  test::write_file(cd.out() / "Kelvora" / "same.txt", "old");
  test::write_file(cd.out() / "Kelvora" / "same (2).txt", "old two");
  ExportOptions options;
  options.Existing = ExistingFiles::Rename;
  Extractor x(cd.viewer, cd.catalogue, cd.viewer.Settings.content_key(), options);
  MessageRecorder boxes;
  export_folder(x, 0, cd.out().string());
  EXPECT_TRUE(x.Result.all_done());
  EXPECT_EQ(x.Result.FilesRenamed, 2u);
  EXPECT_EQ(tree_of(cd.out() / "Kelvora"),
            (std::map<std::string, std::string>{{"same.txt", "old"},
                                                {"same (2).txt", "old two"},
                                                {"same (3).txt", "first"},
                                                {"same (2) (2).txt", "second"}}));
}

TEST(Engine, AMissingDataFileIsReportedOnceAndTheExportGoesOn) {
  WriterItem ghost = file_item(2, 1, "ghost.txt");
  ghost.DataFile = "MISSING.DAT";
  ghost.Size = 10;
  // ghost claims 10 bytes in a data file that does not exist. It must fail alone, with a single
  // message and no empty file left behind, while real.txt is still written.
  Cd cd({root_item(), ghost, file_item(3, 1, "real.txt", "real")});
  MessageRecorder recorder;
  const ExportResult r = cd.export_all();
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{"Error:(345634)|Cannot open .dat file."});
  EXPECT_EQ(r.FilesFailed, 1u);
  EXPECT_EQ(r.FilesWritten, 1u);
  EXPECT_FALSE(fs::exists(cd.out() / "Kelvora" / "ghost.txt"));
  EXPECT_TRUE(fs::exists(cd.out() / "Kelvora" / "real.txt"));
}

TEST(Engine, AShortDataFileIsReportedAndLeavesNoOutput) {
  WriterItem lying = file_item(2, 1, "lying.bin", std::string(100, 'x'));
  // The data file holds the 100 written bytes while the catalogue claims 5000. The failure must
  // remove whatever was written instead of leaving a short file.
  lying.Size = 5000;  // more than the data file holds
  Cd cd({root_item(), lying});
  MessageRecorder recorder;
  const ExportResult r = cd.export_all();
  EXPECT_EQ(recorder.lines(),
            std::vector<std::string>{"Error:(345638)|The data file KELVORA1.DAT is too short "
                                     "for [lying.bin]."});
  EXPECT_EQ(r.FilesFailed, 1u);
  EXPECT_FALSE(fs::exists(cd.out() / "Kelvora" / "lying.bin"));
}

TEST(Engine, DataFilesAreFoundInOtherLetterCaseAndThroughBackslashes) {
  CdDescription d = Cd::with_items({root_item(), file_item(2, 1, "f.txt", "found")});
  // The pattern uses a backslash and %u. The renames below change the case of both the directory
  // and the file, so the engine has to match the path regardless of case and treat the backslash
  // as a separator.
  d.DataFileName = "Data\\Part%u.dat";
  Cd cd(std::move(d));
  fs::rename(cd.cd_dir() / "Data", cd.cd_dir() / "DATA");
  fs::rename(cd.cd_dir() / "DATA" / "Part1.dat", cd.cd_dir() / "DATA" / "PART1.DAT");
  EXPECT_TRUE(cd.export_all().all_done());
  EXPECT_EQ(tree_of(cd.out())["Kelvora/f.txt"], "found");
}

// A separator inside a name would put a file into a directory the plan
// never made (or one planted there before): the name is refused, as the
// mount and the page refuse it.
TEST(Engine, ANameWithASeparatorIsRefused) {
  // The folder named sub is created below F, but neither file whose name contains a separator may
  // land in it.
  Cd cd({root_item(), folder_item(2, 1, "F"), file_item(3, 2, "sub\\inner.txt", "in"),
         folder_item(4, 2, "sub"), file_item(5, 2, "sub/later.txt", "x")});
  MessageRecorder recorder;
  const ExportResult r = cd.export_all();
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{
                "Error:(345636)|Cannot export [sub\\inner.txt]: the name holds a path separator.",
                "Error:(345636)|Cannot export [sub/later.txt]: the name holds a path separator."}));
  EXPECT_EQ(r.FilesFailed, 2u);
  EXPECT_EQ(tree_of(cd.out()), (std::map<std::string, std::string>{
                                   {"Kelvora/", ""}, {"Kelvora/F/", ""}, {"Kelvora/F/sub/", ""}}));
}

TEST(Engine, HostileNamesAreRefusedAndNothingLandsOutsideTheTarget) {
  const struct {
    const char* name;
    const char* reason;
  } cases[] = {
      {"..", "the name would leave the target directory"},
      {"..\\..\\escape.txt", "the name would leave the target directory"},
      {"../escape.txt", "the name would leave the target directory"},
      {"a\\..\\..\\escape.txt", "the name would leave the target directory"},
      {"/tmp/escape.txt", "the name is an absolute path"},
      {"\\escape.txt", "the name is an absolute path"},
      {"C:\\escape.txt", "the name holds a drive or a colon"},
      {"C:escape.txt", "the name holds a drive or a colon"},
      {"file.txt:stream", "the name holds a drive or a colon"},
      {"CON", "the name is a device name"},
      {"nul.txt", "the name is a device name"},
      {"Lpt1 .log", "the name is a device name"},
      {"sub\\COM9", "the name is a device name"},
      {"COM0", "the name is a device name"},
      {"lpt0.txt", "the name is a device name"},
      {"COM\xB9", "the name is a device name"},       // COM with superscript one
      {"Lpt\xB2 .txt", "the name is a device name"},  // superscript two
      {"sub\\com\xB3.log", "the name is a device name"},
  };
  // Each name is tried as a file and as a folder. As a folder it has a child of its own, which
  // must not be written and does not get a message of its own either.
  for (const auto& c : cases) {
    for (std::uint32_t kind : {KIND_FILE, KIND_FOLDER}) {
      std::vector<WriterItem> items{root_item(), folder_item(2, 1, "In")};
      WriterItem hostile =
          kind == KIND_FILE ? file_item(3, 2, c.name, "bad") : folder_item(3, 2, c.name);
      items.push_back(hostile);
      items.push_back(file_item(4, 3, "inside-hostile.txt", "bad"));
      items.push_back(file_item(5, 2, "good.txt", "good"));
      Cd cd(std::move(items));
      MessageRecorder recorder;
      // Exports into out/target, so that anything escaping the target still stays inside out,
      // where tree_of can see it.
      const ExportResult r = cd.export_all((cd.out() / "target").string());
      EXPECT_EQ(recorder.lines(),
                std::vector<std::string>{std::string("Error:(345636)|Cannot export [") + c.name +
                                         "]: " + c.reason + "."})
          << c.name;
      EXPECT_FALSE(r.all_done());
      // Outside the target there is nothing but the target itself.
      EXPECT_EQ(tree_of(cd.out()).count("escape.txt"), 0u);
      for (const auto& [path, contents] : tree_of(cd.out()))
        EXPECT_EQ(path.rfind("target/", 0), 0u) << c.name << ": " << path;
      EXPECT_EQ(tree_of(cd.out())["target/Kelvora/In/good.txt"], "good") << c.name;
      EXPECT_FALSE(fs::exists(cd.dir / "escape.txt"));
      // Also checked outside the temporary directory, for the absolute-path cases.
      EXPECT_FALSE(fs::exists("/tmp/escape.txt"));
    }
  }
}

// Sets the code page of the names for one test.
class NameCodePage {
 public:
  explicit NameCodePage(unsigned code_page) { set_name_code_page(code_page); }
  ~NameCodePage() { set_name_code_page(1252); }
  NameCodePage(const NameCodePage&) = delete;
  NameCodePage& operator=(const NameCodePage&) = delete;
};

TEST(Engine, DeviceNamesFollowTheCodePageOfTheNames) {
  const struct {
    unsigned code_page;
    const char* name;
    bool device;
  } cases[] = {
      {1252, "COM\xB9.txt", true},                            // superscript one
      {1251, "COM\xB9.txt", false},                           // the numero sign
      {1253, "LPT\xB3", true},                                // Greek has superscript three
      {1253, "LPT\xB9", false},     {932, "COM\xB2", false},  // a half-width katakana
      {1252, "COM10", false},       {1252, "COMX.txt", false}, {1252, "CONSOLE", false},
  };
  for (const auto& c : cases) {
    // Created inside the loop, so each case resets to 1252 before the next one sets its own code
    // page.
    NameCodePage code_page(c.code_page);
    EXPECT_EQ(unsafe_name_reason(c.name) != nullptr, c.device) << c.code_page << " " << c.name;
  }
}

// In code page 932 the second byte of many characters is the byte of a
// backslash: "\x95\x5C" is one character (a kanji), not a separator.
TEST(Engine, DoubleByteNamesKeepTheirSecondBytes) {
  // Stays set for the whole test, covering the writing of the CD as well as the export.
  NameCodePage code_page(932);
  const std::string kanji = "\x95\x5C";
  Cd cd({root_item(), folder_item(2, 1, kanji), file_item(3, 2, kanji + ".txt", "inside"),
         folder_item(4, 1, "a"), file_item(5, 4, kanji, "beside")});
  MessageRecorder recorder;
  const ExportResult r = cd.export_all();
  EXPECT_TRUE(recorder.Messages.empty());
  EXPECT_TRUE(r.all_done());
  EXPECT_EQ(tree_of(cd.out()), (std::map<std::string, std::string>{
                                   {"Kelvora/", ""},
                                   {"Kelvora/" + kanji + "/", ""},
                                   {"Kelvora/" + kanji + "/" + kanji + ".txt", "inside"},
                                   {"Kelvora/a/", ""},
                                   {"Kelvora/a/" + kanji, "beside"}}));
}

TEST(Engine, LinksPlantedInTheTargetAreNeverFollowed) {
  Cd cd({root_item(), folder_item(2, 1, "F"), file_item(3, 2, "f.txt", "new"),
         file_item(4, 1, "top.txt", "top")});
  const fs::path outside = cd.dir / "outside";
  fs::create_directories(outside);
  test::write_file(outside / "victim.txt", "untouched");
  fs::create_directories(cd.out() / "Kelvora");
  // A file link and a directory link where the export writes.
  fs::create_symlink(outside / "victim.txt", cd.out() / "Kelvora" / "top.txt");
  fs::create_directory_symlink(outside, cd.out() / "Kelvora" / "F");
  MessageRecorder recorder;
  const ExportResult r = cd.export_all();
  EXPECT_EQ(tree_of(outside), (std::map<std::string, std::string>{{"victim.txt", "untouched"}}));
  EXPECT_EQ(test::read_file(cd.out() / "Kelvora" / "top.txt"), test::bytes_of("top"));
  EXPECT_FALSE(fs::is_symlink(cd.out() / "Kelvora" / "top.txt"));
  EXPECT_EQ(r.FoldersFailed, 1u);
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_EQ(recorder.Messages[0].Caption, "Error:(4312)");
}

TEST(Engine, TooLongPathsAreRefusedNotTruncated) {
  const std::string long_name(200, 'n');
  std::vector<WriterItem> items{root_item()};
  std::uint32_t parent = 1;
  // Six nested folders of 200 characters each. The path grows too long at one of them, and only
  // that folder is counted as failed; nothing deeper is written.
  for (std::uint32_t id = 2; id < 8; ++id) {
    items.push_back(folder_item(id, parent, long_name));
    parent = id;
  }
  items.push_back(file_item(100, parent, "deep.txt", "x"));
  Cd cd(std::move(items));
  MessageRecorder recorder;
  const ExportResult r = cd.export_all();
  ASSERT_FALSE(recorder.Messages.empty());
  EXPECT_EQ(recorder.Messages[0].Caption, "Error:(345637)");
  EXPECT_EQ(r.FoldersFailed, 1u);
  EXPECT_EQ(r.FilesWritten, 0u);
}

TEST(Engine, AbortStopsAfterTheChunkInProgressAndRemovesThePartialFile) {
  Cd cd({root_item(), file_item(2, 1, "big.bin", test::pattern_bytes(3 * 1048576, 5)),
         file_item(3, 1, "next.txt", "never")});
  std::atomic<bool> abort_flag{false};
  ExportOptions options;
  options.ExportAborted = &abort_flag;
  options.OnProgress = [&](const ExportProgress& p) {
    // Sets the flag once progress reaches 1 MiB of the 3 MiB file. The expectations then require
    // the partial big.bin to be removed and next.txt never started, leaving only the empty Kelvora
    // directory.
    if (p.BytesDone >= 1048576) abort_flag = true;
  };
  Extractor x(cd.viewer, cd.catalogue, cd.viewer.Settings.content_key(), options);
  export_folder(x, 0, cd.out().string());
  EXPECT_TRUE(x.Result.Aborted);
  EXPECT_EQ(x.Result.FilesFailed, 0u) << "an abort is not a failure";
  EXPECT_EQ(tree_of(cd.out()), (std::map<std::string, std::string>{{"Kelvora/", ""}}));
}

TEST(Engine, ExportsListRowsIntoTheTarget) {
  Cd cd(
      {root_item(), folder_item(2, 1, "F"), file_item(3, 2, "a", "A"), file_item(4, 2, "b", "B")});
  Extractor x(cd.viewer, cd.catalogue, cd.viewer.Settings.content_key());
  fs::create_directories(cd.out());
  // Here entries 3 and 2 are passed directly as catalogue entries. The two files land straight in
  // the target, with no Kelvora folder above them, in a target created beforehand.
  export_selection(x, {3, 2}, cd.out().string());
  EXPECT_TRUE(x.Result.all_done());
  EXPECT_EQ(tree_of(cd.out()), (std::map<std::string, std::string>{{"a", "A"}, {"b", "B"}}));
}

TEST(Engine, ASelectionOfFoldersAndFilesIsOneExportInItsOrder) {
  Cd cd({root_item(), folder_item(2, 1, "F"), file_item(3, 2, "a", "A"), folder_item(4, 2, "G"),
         file_item(5, 4, "g", "GG"), file_item(6, 1, "top", "TOP")});
  std::vector<std::string> order;
  ExportOptions options;
  options.OnProgress = [&](const ExportProgress& p) {
    if (!p.CurrentName.empty() && (order.empty() || order.back() != p.CurrentName))
      order.push_back(p.CurrentName);
    // The totals are known before the first file: 3 files and 6 bytes, which is TOP 3 + A 1 + GG
    // 2. They hold on every progress call.
    EXPECT_EQ(p.FilesTotal, 3u);
    EXPECT_EQ(p.BytesTotal, 6u);
  };
  Extractor x(cd.viewer, cd.catalogue, cd.viewer.Settings.content_key(), options);
  export_selection(x, {test::entry_of(cd.catalogue, 6), test::entry_of(cd.catalogue, 2)},
                   (cd.out() / "new").string());
  EXPECT_TRUE(x.Result.all_done());
  EXPECT_EQ(order, (std::vector<std::string>{"top", "a", "g"}));
  EXPECT_EQ(tree_of(cd.out() / "new"),
            (std::map<std::string, std::string>{
                {"top", "TOP"}, {"F/", ""}, {"F/a", "A"}, {"F/G/", ""}, {"F/G/g", "GG"}}));
}

// The plan every front end writes by: folders before what they hold,
// each refusal said once, and what lies below a refused folder left out of
// the totals too, so that the progress of an export reaches its end.
TEST(Engine, ThePlanPutsParentsFirstAndNotesEachRefusalOnce) {
  Cd cd({root_item(), file_item(2, 1, "a.txt", "a"), file_item(3, 1, "..", "x"),
         folder_item(4, 1, "F"), file_item(5, 4, "f.txt", "ff"), folder_item(6, 1, "CON"),
         file_item(7, 6, "below.txt", "never"), folder_item(8, 6, "G"),
         file_item(9, 8, "deeper.txt", "never")});
  Extractor x(cd.viewer, cd.catalogue, cd.viewer.Settings.content_key());
  MessageRecorder recorder;
  // The plan for the root: the ".." file remains as a refused step, while the refused folder CON
  // and everything below it are left out of the steps. FilesTotal 3 therefore counts a.txt, .. and
  // f.txt but not below.txt or deeper.txt.
  const ExportPlan plan = plan_selection(cd.catalogue, {}, {0});
  std::vector<std::string> steps;
  for (const ExportStep& step : plan.Steps)
    steps.push_back(std::to_string(step.Depth) + (step.IsFolder ? " dir " : " file ") +
                    cd.catalogue.Entries[step.Entry].Name + (step.refused() ? " (refused)" : ""));
  EXPECT_EQ(steps, (std::vector<std::string>{"0 dir Kelvora", "1 file a.txt", "1 file .. (refused)",
                                             "1 dir F", "2 file f.txt"}));
  EXPECT_EQ(plan.FoldersRefused, 1u);
  EXPECT_EQ(plan.FilesTotal, 3u);
  EXPECT_EQ(plan.Notes.size(), 2u);
  EXPECT_TRUE(recorder.Messages.empty()) << "the plan says nothing; its front end does";

  export_folder(x, 0, cd.out().string());
  EXPECT_EQ(recorder.lines(),
            (std::vector<std::string>{
                "Error:(345636)|Cannot export [..]: the name would leave the target directory.",
                "Error:(345636)|Cannot export [CON]: the name is a device name."}));
  EXPECT_EQ(x.Result.FilesWritten, 2u);
  EXPECT_EQ(x.Result.FilesFailed, 1u);
  EXPECT_EQ(x.Result.FoldersFailed, 1u);
  // The refused file counts as done, so the progress reaches its total even though only two files
  // were written.
  EXPECT_EQ(x.Progress.FilesDone, x.Progress.FilesTotal);
  EXPECT_EQ(tree_of(cd.out()), (std::map<std::string, std::string>{{"Kelvora/", ""},
                                                                   {"Kelvora/a.txt", "a"},
                                                                   {"Kelvora/F/", ""},
                                                                   {"Kelvora/F/f.txt", "ff"}}));
}

TEST(Engine, ADryRunReadsEverythingAndWritesNothing) {
  Cd cd({root_item(), folder_item(2, 1, "F"), file_item(3, 2, "a", "A")});
  ExportOptions options;
  options.DryRun = true;
  Extractor x(cd.viewer, cd.catalogue, cd.viewer.Settings.content_key(), options);
  export_folder(x, 0, cd.out().string());
  // Reading the file is counted as written even though nothing is created, not even the output
  // directory.
  EXPECT_EQ(x.Result.FilesWritten, 1u);
  EXPECT_FALSE(fs::exists(cd.out()));
}

TEST(MakeDirPath, CreatesEveryMissingLevel) {
  TempDir dir;
  MessageRecorder recorder;
  const std::string base = dir.path().string();
  // Returns 1 on success, including when the path already exists, and 0 on failure, with one plain
  // message whose text is the path.
  EXPECT_EQ(make_dir_path(base + "/a/b/c"), 1);
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b" / "c"));
  // Both slash and backslash act as separators here, and runs of them are treated as one.
  EXPECT_EQ(make_dir_path(base + "//x\\\\y/"), 1) << "doubled separators count once";
  EXPECT_TRUE(fs::is_directory(dir / "x" / "y"));
  EXPECT_EQ(make_dir_path("/"), 1);
  test::write_file(dir / "file", "f");
  EXPECT_EQ(make_dir_path(base + "/file"), 1) << "an existing file counts as existing";
  EXPECT_TRUE(recorder.Messages.empty());
  // A level below an existing file cannot be created, which produces the single message checked
  // below.
  EXPECT_EQ(make_dir_path(base + "/file/below"), 0);
  ASSERT_EQ(recorder.Messages.size(), 1u);
  EXPECT_EQ(recorder.Messages[0].Kind, MessageKind::Plain);
  EXPECT_EQ(recorder.Messages[0].Caption, "Error Making Dir...(4311)");
  EXPECT_EQ(recorder.Messages[0].Text, base + "/file/below");
}

TEST(Engine, ATargetWithATrailingSeparatorWorksAsASingleOne) {
  Cd cd({root_item(), file_item(2, 1, "f", "F")});
  EXPECT_TRUE(cd.export_all(cd.out().string() + "/").all_done());
  EXPECT_EQ(tree_of(cd.out())["Kelvora/f"], "F");
}

TEST(TempFiles, EveryRememberedCopyIsDeletedOnce) {
  TempDir dir;
  TempFileList list;
  test::write_file(dir / "one", "1");
  test::write_file(dir / "two", "2");
  remember_temp_file(list, (dir / "one").string());
  remember_temp_file(list, (dir / "one").string());
  remember_temp_file(list, (dir / "two").string());
  remember_temp_file(list, (dir / "never-made").string());
  remember_temp_file(list, "");
  // Five calls leave four entries, so either the repeated path or the empty string is not kept.
  EXPECT_EQ(list.TempFiles.size(), 4u);
  // Counts only the files actually deleted, one and two; the never-made path is not counted. The
  // list is emptied either way.
  EXPECT_EQ(delete_temp_files(list), 2);
  EXPECT_TRUE(list.TempFiles.empty());
  EXPECT_TRUE(fs::is_empty(dir.path()));
  // Appends PATH_SEPARATOR and "Temp" to the given directory.
  EXPECT_EQ(temp_directory("C:\\WINDOWS"), std::string("C:\\WINDOWS") + PATH_SEPARATOR + "Temp");
}

}  // namespace
}  // namespace kelvora
