// What an export tells its observer: each folder, and each file begun,
// its deciphered bytes in order and its end, whichever way the entry
// leaves the engine (written, kept, refused, unreadable).
#include "viewer/extract/file_observer.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/extract/engine.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

using test::file_item;
using test::folder_item;
using test::root_item;

// Every call as a line, and each file's bytes by its path.
struct Recorder : FileObserver {
  // One line per observer call, in call order; export_all returns this list for comparison.
  std::vector<std::string> Events;
  // Bytes of the file now open; begin_file clears them, so each file's bytes are kept apart.
  std::vector<std::uint8_t> Bytes;
  // Path of the file now open, kept from begin_file so that end_file can file the bytes under it.
  std::string Path;
  // Bytes of each ended file by path; a refused entry has an empty path, so its bytes go under "".
  std::map<std::string, std::vector<std::uint8_t>> Files;

  void folder(EntryIndex, const std::string& path) override { Events.push_back("folder " + path); }
  // Logs the path, size and data file, then either the offset or "not located", and marks a place
  // inside an image.
  void begin_file(const ObservedFile& f) override {
    Bytes.clear();
    Path = f.Path;
    Events.push_back("begin " + f.Path + " size " + std::to_string(f.Size) + " in " + f.DataFile +
                     (f.Located ? " at " + std::to_string(f.Offset) : " not located") +
                     (f.InImage ? " of the image" : ""));
  }
  // Bytes can come in several chunks, so they are appended rather than replaced.
  void file_bytes(const std::uint8_t* data, std::size_t size) override {
    Bytes.insert(Bytes.end(), data, data + size);
  }
  // The count is of the bytes received since begin_file, so a kept or failed file logs 0 bytes.
  void end_file(const FileEnd& end) override {
    const char* outcome = end.Outcome == FileOutcome::Written      ? "written"
                          : end.Outcome == FileOutcome::NotWritten ? "not written"
                                                                   : "failed";
    Events.push_back(std::string("end ") + outcome + " after " + std::to_string(Bytes.size()) +
                     " bytes");
    Files[Path] = Bytes;
  }
};

struct ObservedCd {
  test::TempDir Dir;
  ViewerFile Viewer;
  Catalogue Cat;
  // Just over 3 MiB, so a 1000000-byte data file limit cannot hold it with the other files.
  std::vector<std::uint8_t> Big = test::pattern_bytes(3 * 1048576 + 1, 11);

  ObservedCd() {
    CdDescription d;
    // The ".." entry is there to be refused by name, and gone.txt to point at a data file that is
    // not there.
    d.Items = {root_item(),
               file_item(2, 1, "a.txt", "hello"),
               folder_item(3, 1, "Docs"),
               file_item(4, 3, "big.bin", Big),
               file_item(5, 3, "..", "refused"),
               file_item(6, 3, "gone.txt", "its data file is missing")};
    // Items[5] is gone.txt (the vector counts from 0), pointed at a data file that write_cd leaves
    // absent.
    d.Items[5].DataFile = "MISSING.DAT";
    d.Items[5].DataOffset = 0;
    set_content_key(d.Settings, "content key");
    d.MaxDataFile = 1000000;  // big.bin in a data file of its own
    const WrittenCd written = write_cd(d, Dir / "cd");
    EXPECT_TRUE(load_viewer_file(written.ViewerPath.string(), Viewer));
    EXPECT_TRUE(load_catalogue(Viewer, Cat));
  }

  // Each call builds a fresh Extractor over the same loaded CD, so runs do not share state, and
  // all of them write into the same out directory.
  std::vector<std::string> export_all(Recorder& r, ExistingFiles existing, bool dry_run) {
    // Held only for its lifetime, so the run's messages stay out of the test output.
    test::MessageRecorder quiet;
    ExportOptions run;
    run.Observer = &r;
    run.Existing = existing;
    run.DryRun = dry_run;
    Extractor x(Viewer, Cat, Viewer.Settings.content_key(), std::move(run));
    export_whole_cd(x, (Dir / "out").string());
    return r.Events;
  }
};

TEST(FileObserver, SeesEveryFolderAndFileWithItsPlaceBytesAndEnd) {
  ObservedCd cd;
  const std::string big_size = std::to_string(cd.Big.size());
  const std::vector<std::string> expected = {
      "folder Kelvora",
      "begin Kelvora/a.txt size 5 in KELVORA1.DAT at 0",
      "end written after 5 bytes",
      "folder Kelvora/Docs",
      "begin Kelvora/Docs/big.bin size " + big_size + " in KELVORA2.DAT at 0",
      "end written after " + big_size + " bytes",
      "begin  size 7 in KELVORA3.DAT not located",  // refused: no path, not read
      "end failed after 0 bytes",
      "begin Kelvora/Docs/gone.txt size 24 in MISSING.DAT not located",
      "end failed after 0 bytes",
  };
  // A dry run must tell the observer exactly what a writing run tells it, bytes included.
  for (bool dry_run : {true, false}) {
    SCOPED_TRACE(dry_run ? "verifying" : "writing");
    Recorder r;
    EXPECT_EQ(cd.export_all(r, ExistingFiles::Replace, dry_run), expected);
    // The deciphered bytes in order, over the copy's chunks.
    EXPECT_EQ(r.Files["Kelvora/Docs/big.bin"], cd.Big);
    EXPECT_EQ(r.Files["Kelvora/a.txt"], test::bytes_of("hello"));
  }
  // Checked after the loop, whose last pass (dry_run false) wrote the files.
  EXPECT_EQ(test::read_file(cd.Dir / "out" / "Kelvora" / "Docs" / "big.bin"), cd.Big);
}

TEST(FileObserver, AKeptFileIsNotWrittenAndARenamedOneHasItsNewName) {
  ObservedCd cd;
  Recorder first;
  // The first run fills the out directory, so the next two runs meet a.txt already there.
  cd.export_all(first, ExistingFiles::Replace, false);
  Recorder kept;
  const std::vector<std::string> skip = cd.export_all(kept, ExistingFiles::Skip, false);
  // Index 0 is the "folder Kelvora" line, so index 1 is a.txt's begin line.
  EXPECT_EQ(skip[1], "begin Kelvora/a.txt size 5 in KELVORA1.DAT at 0");
  // A kept file begins and ends, but the observer gets none of its bytes.
  EXPECT_EQ(skip[2], "end not written after 0 bytes");
  Recorder renamed;
  const std::vector<std::string> rename = cd.export_all(renamed, ExistingFiles::Rename, false);
  // The observer sees the name the file is written under, not the name on the CD.
  EXPECT_EQ(rename[1], "begin Kelvora/a (2).txt size 5 in KELVORA1.DAT at 0");
  EXPECT_EQ(rename[2], "end written after 5 bytes");
}

}  // namespace
}  // namespace kelvora
