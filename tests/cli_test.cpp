// End-to-end runs of the kelvora tool on writer-built CDs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "kelvora_version.h"
#include "viewer/base/little_endian.h"
#include "tests/support/test_support.h"
#include "tests/support/tool_runner.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

using test::ToolRun;

ToolRun kelvora(const std::vector<std::string>& args, const std::string& input = "") {
  return test::run_tool(args, input);
}

using test::files_below;

// Fixture for every test here: each test gets its own temporary directory, a source tree under
// src() written by SetUp, and a CD folder at cd() that build() fills by running the real tool.
class Tool : public ::testing::Test {
 protected:
  TempDir dir;
  fs::path src() const { return dir / "src"; }
  fs::path cd() const { return dir / "cd"; }

  // Five files in three folders, including an empty file and a two-mebibyte-plus-three-byte file,
  // so listings, totals and data-file splitting all have something to show; the expected outputs
  // below (5 files, 2 folders, 2097172 bytes) depend on exactly this set.
  void SetUp() override {
    test::write_file(src() / "Read me.txt", "read me");
    test::write_file(src() / "Caf\xC3\xA9.txt", "coffee");
    // 2 * 1048576 + 3 = 2097155 bytes; with --max-data-file 1000000 it cannot fit in one data
    // file, so the tests that pass that option get several KELVORA*.DAT files.
    test::write_file(src() / "Docs" / "big.bin", test::pattern_bytes(2 * 1048576 + 3, 1));
    test::write_file(src() / "Docs" / "Deep" / "deep.txt", "deep");
    test::write_file(src() / "Docs" / "empty.txt", "");
  }
  void expect_image_reads_as_folder(const fs::path& image,
                                    const std::vector<std::string>& password);
  // Extra options are appended after the fixed "build src -o cd" arguments, so a test can add
  // flags without repeating the source and output paths.
  ToolRun build(std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"build", src().string(), "-o", cd().string()};
    args.insert(args.end(), extra.begin(), extra.end());
    return kelvora(args);
  }
};

TEST_F(Tool, ExtractGivesBackEverySourceFileByteForByte) {
  // The password holds non-ASCII UTF-8 bytes and the data-file limit forces big.bin across several
  // data files, so one round trip covers both the password path and reassembly across data files.
  ASSERT_EQ(build({"--password", "p\xC3\xA4ss", "--max-data-file", "1000000"}).code, 0);
  const ToolRun r = kelvora(
      {"extract", cd().string(), "-d", (dir / "out").string(), "-q", "--password", "p\xC3\xA4ss"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Export puts everything under a top folder named after the root entry, so the tree below
  // out/Kelvora must equal the source tree byte for byte; the empty file counts too, which is why
  // the summary says 5 files.
  EXPECT_EQ(files_below(dir / "out" / "Kelvora"), files_below(src()));
  EXPECT_NE(r.out.find("Exported 5 files"), std::string::npos) << r.out;
}

TEST_F(Tool, ListJsonDescribesEveryEntry) {
  test::TempDir small;
  // A CD written straight by the writer rather than the tool, so the test can place an item whose
  // parent id (99) names no entry and give it its own crypt flags.
  CdDescription d;
  d.Items = {test::root_item(1, "stored"), test::folder_item(2, 1, "Caf\xE9"),
             test::file_item(3, 2, "a\"b.txt", "abc")};
  WriterItem orphan = test::file_item(4, 99, "orphan", "o");
  orphan.CryptFlags = 0x1C0;
  // The orphan is a file but has no reachable path, so the JSON must give it "path": null while
  // still counting it in the totals and giving its data offset.
  d.Items.push_back(orphan);
  write_cd(d, small.path());
  const ToolRun r = kelvora({"list", "--json", small.path().string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Totals: bytes 4 = "abc" 3 + "o" 1; folders 1 because the root is not counted; files 2 because
  // the orphan counts. The orphan's data_offset 3 follows the three bytes of "abc" in the same
  // data file. Its flags 0x1C0 show as decimal 448. The folder name given to the writer as a
  // single byte comes out as a two-byte UTF-8 sequence, and the quote in a\"b.txt is escaped in
  // both name and path.
  EXPECT_EQ(r.out,
            "{\"totals\":{\"bytes\":4,\"folders\":1,\"files\":2},\"entries\":["
            "{\"id\":1,\"parent_id\":0,\"kind\":\"root\",\"name\":\"Kelvora\",\"path\":"
            "\"Kelvora\",\"size\":0,\"crypt_flags\":64,\"data_file\":null,\"data_offset\":0},"
            "{\"id\":2,\"parent_id\":1,\"kind\":\"folder\",\"name\":\"Caf\xC3\xA9\",\"path\":"
            "\"Kelvora/Caf\xC3\xA9\",\"size\":0,\"crypt_flags\":64,\"data_file\":null,"
            "\"data_offset\":0},"
            "{\"id\":3,\"parent_id\":2,\"kind\":\"file\",\"name\":\"a\\\"b.txt\",\"path\":"
            "\"Kelvora/Caf\xC3\xA9/a\\\"b.txt\",\"size\":3,\"crypt_flags\":64,\"data_file\":"
            "\"KELVORA1.DAT\",\"data_offset\":0},"
            "{\"id\":4,\"parent_id\":99,\"kind\":\"file\",\"name\":\"orphan\",\"path\":null,"
            "\"size\":1,\"crypt_flags\":448,\"data_file\":\"KELVORA1.DAT\",\"data_offset\":3}"
            "]}\n");
}

TEST_F(Tool, ListShowsTheTreeAndTheTotalsLine) {
  ASSERT_EQ(build().code, 0);
  const ToolRun r = kelvora({"list", cd().string()});
  EXPECT_EQ(r.code, 0) << r.err;
  // Files come before subfolders at each level. Sizes round to two places: 7 / 1024 = 0.0068 shows
  // as 0.01 kb, 4 / 1024 = 0.0039 as 0.00 kb. The totals line sums 7 + 6 + 2097155 + 4 + 0 =
  // 2097172 bytes, and 2097172 / 1024 = 2048.0195 prints as 2048.02 KB.
  EXPECT_EQ(r.out,
            "Kelvora/\n"
            "  Caf\xC3\xA9.txt  6 bytes ( 0.01 kb/0.00 MB )\n"
            "  Read me.txt  7 bytes ( 0.01 kb/0.00 MB )\n"
            "  Docs/\n"
            "    big.bin  2097155 bytes ( 2048.00 kb/2.00 MB )\n"
            "    empty.txt  0 bytes ( 0.00 kb/0.00 MB )\n"
            "    Deep/\n"
            "      deep.txt  4 bytes ( 0.00 kb/0.00 MB )\n"
            "2097172 Bytes - 2048.02 KB - 2.00 MB - 2 Folders - 5 Files\n");
}

TEST_F(Tool, ExtractsSelectedPathsAsTheViewerExportsThem) {
  ASSERT_EQ(build().code, 0);
  // A selected folder is exported under its own name without its parents (Deep/deep.txt), and a
  // selected file lands directly in the target, so exactly two files are expected.
  const ToolRun r = kelvora({"extract", cd().string(), "-d", (dir / "sel").string(), "-q",
                             "Kelvora/Docs/Deep", "Kelvora/Caf\xC3\xA9.txt"});
  EXPECT_EQ(r.code, 0) << r.err;
  const auto files = files_below(dir / "sel");
  EXPECT_EQ(files.size(), 2u);
  EXPECT_EQ(files.at("Deep/deep.txt"), test::bytes_of("deep"));
  EXPECT_EQ(files.at("Caf\xC3\xA9.txt"), test::bytes_of("coffee"));
}

TEST_F(Tool, ThePasswordGateHoldsForListExtractAndTest) {
  // The password is built with a capital R so the second case can show that the check is
  // case-sensitive.
  ASSERT_EQ(build({"--password", "Right"}).code, 0);
  struct Case {
    std::vector<std::string> args;
    std::string input;
    int code;
    std::string message;
  } cases[] = {
      {{"list", cd().string()}, "", 4, "this CD has a password"},
      {{"list", cd().string(), "--password", "right"}, "", 4, "the password is incorrect"},
      {{"extract", cd().string(), "-d", (dir / "x").string(), "--password", "wrong"},
       "",
       4,
       "the password is incorrect"},
      {{"test", cd().string(), "--password-file", "-"}, "Wrong\n", 4, "the password is incorrect"},
      {{"test", cd().string(), "--password-file", "-"}, "Right\n", 0, ""},
      {{"list", cd().string(), "--password", std::string(300, 'x')}, "", 4, "254"},
  };
  for (const Case& c : cases) {
    const ToolRun r = kelvora(c.args, c.input);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // The wrong-password extract must fail before it creates its target folder.
  EXPECT_FALSE(fs::exists(dir / "x"));
  // info needs no password and still exits 0; it only reports that a password is set and holds
  // back what needs it.
  const ToolRun info = kelvora({"info", cd().string()});
  EXPECT_EQ(info.code, 0);
  EXPECT_NE(info.out.find("password:       yes"), std::string::npos) << info.out;
  EXPECT_NE(info.out.find("(give the password to see them)"), std::string::npos);
}

TEST_F(Tool, APasswordTypedAtATerminalIsNotShown) {
#if defined(KELVORA_TOOL_UNDER_WINE)
  GTEST_SKIP() << "under Wine: the tool reads a Wine console, not the Unix terminal";
#endif
  // The helper runs the tool on a pseudo-terminal, so the tool prompts and reads there. The check
  // that "Sesame" never appears in the captured output is what proves the typed characters were
  // not echoed.
  ASSERT_EQ(build({"--password", "Sesame-42"}).code, 0);
  // On a pseudo-terminal: the helper waits for the prompt, then types.
  const std::string command =
      "python3 " + test::shell_quoted(PROJECT_SOURCE_DIR "/tests/support/answer_prompt.py") +
      " 'Enter password: ' Sesame-42 " + test::shell_quoted(KELVORA_BINARY) + " list " +
      test::shell_quoted(cd().string()) + " </dev/null";
  ToolRun r;
  // popen gives only the combined output of the helper; the exit status comes from pclose and
  // counts only if the process exited normally, otherwise -1.
  std::FILE* pipe = popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  char buffer[4096];
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
    r.out.append(buffer, n);
  const int status = pclose(pipe);
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  EXPECT_EQ(r.code, 0) << r.out;
  EXPECT_NE(r.out.find("Enter password: "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("2 Folders - 5 Files"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("Sesame"), std::string::npos) << r.out;
}

TEST_F(Tool, DamagedCdsAndUsageErrorsGiveTheirExitCodes) {
  ASSERT_EQ(build().code, 0);
  const fs::path viewer = cd() / "viewer.exe";
  auto bytes = test::read_file(viewer);
  auto bad_magic = bytes;
  // Flipping one bit of the last byte spoils the trailer at the end of the viewer file, so the
  // file is no longer taken for a viewer.
  bad_magic.back() ^= 1;
  test::write_file(dir / "bad" / "viewer.exe", bad_magic);
  auto cut_catalogue = bytes;
  // The catalogue fields sit in the last 40 bytes; offset 8 among them is the item count, set here
  // to 1000, far beyond the records actually present, so reading runs off the end of the
  // catalogue.
  write_le32(&cut_catalogue[cut_catalogue.size() - 40 + 8], 1000);  // ItemCount
  test::write_file(dir / "cut" / "viewer.exe", cut_catalogue);
  fs::copy(cd() / "KELVORA1.DAT", dir / "cut" / "KELVORA1.DAT");
  test::write_file(dir / "two" / "a.exe", bytes);
  test::write_file(dir / "two" / "b.exe", bytes);
  fs::create_directories(dir / "none");
  test::write_file(dir / "notes.txt", "shopping: milk, bread\n");
  // A plain file named Kelvora stands where the export wants to make its top folder.
  test::write_file(dir / "blocked" / "Kelvora", "mine");
  // A copy of the viewer without its data file: the catalogue reads, but no file data can be
  // opened.
  test::write_file(dir / "nodat" / "viewer.exe", bytes);  // its KELVORA1.DAT is missing
  const std::string notes = (dir / "notes.txt").string();
  const std::string export_file_failed = "Cannot create new export file";
#if defined(KELVORA_TOOL_UNDER_WINE)
  // Wine gives the system's reasons in the language of its locale.
  const std::string separator = "\\";
  // Under Wine the system's reason text depends on the locale, so these stay empty and the checks
  // reduce to the path part of the message.
  const std::string not_a_directory;
  const std::string path_not_found;
#else
  const std::string separator = "/";
  const std::string not_a_directory = "Not a directory";
  const std::string path_not_found = "Not a directory";
#endif

  struct Case {
    std::vector<std::string> args;
    int code;
    std::string message;
    // When set, the case also checks that this second message is absent, e.g. the generic export
    // error that must not follow the precise one.
    std::string unsaid = {};  // a message that must not come
  } cases[] = {
      {{"list", (dir / "bad" / "viewer.exe").string()}, 3, "viewer.exe is not a viewer file"},
      {{"list", (dir / "notes.txt").string()}, 3, "notes.txt is not a viewer file"},
      {{"list", (dir / "bad").string()}, 3, "no viewer file in"},
      {{"list", (dir / "none").string()}, 3, "no viewer file in"},
      {{"test", (dir / "cut").string()},
       3,
       "Error: 14303 Catalogue record 8 runs past the end of the catalogue."},
      {{"list", (dir / "two").string()}, 2, "holds 2 viewer files"},
      {{"list", (dir / "missing").string()}, 2, "does not exist"},
      {{"extract", cd().string(), "Kelvora/nothing"}, 2, "no entry at Kelvora/nothing"},
      {{"frobnicate"}, 2, ""},
      {{"list"}, 2, "CD is required"},
      {{"list", cd().string(), "--codepage", "bogus"},
       2,
       "unknown code page 'bogus': kelvora --help and the manual page"},
      {{"build", src().string(), "-o", (dir / "out").string(), "--codepage", "bogus"},
       2,
       "unknown code page 'bogus'"},
      {{"build", (dir / "nosuch").string(), "-o", (dir / "out").string()},
       2,
       "nosuch does not exist"},
      // A target that cannot be made stops the export at once, naming it
      // (as the tool's system shows the path, with its system's reason).
      {{"extract", cd().string(), "-d", notes, "-q"},
       1,
       "notes.txt: " + not_a_directory,
       export_file_failed},
      {{"extract", cd().string(), "-d", notes + "/below", "-q"},
       1,
       "notes.txt" + separator + "below: " + path_not_found,
       export_file_failed},
      {{"extract", cd().string(), "-d", (dir / "blocked").string(), "-q"},
       1,
       "blocked" + separator + "Kelvora: a file of that name is in the way",
       export_file_failed},
      {{"extract", cd().string(), "Kelvora/Read me.txt", "-d", notes, "-q"},
       1,
       "notes.txt: " + not_a_directory,
       export_file_failed},
      // A missing data file is named once, with the system's reason.
      {{"test", (dir / "nodat").string()},
       1,
       "Error:(345634) Cannot open the data file KELVORA1.DAT: No such file or directory; the "
       "files it holds are not read.",
       "Cannot open .dat file."},
      {{"extract", (dir / "nodat").string(), "-d", (dir / "from-nodat").string(), "-q"},
       1,
       "Cannot open the data file KELVORA1.DAT: No such file or directory",
       "Cannot open .dat file."},
  };
  for (const Case& c : cases) {
    const ToolRun r = kelvora(c.args);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    // find("") would always match, so an empty unsaid is skipped instead of being tested for
    // absence.
    if (!c.unsaid.empty()) {
      EXPECT_EQ(r.err.find(c.unsaid), std::string::npos) << r.err;
    }
    // For failures with exit 1, "Error" may appear only once in stderr: the search from just past
    // the first match must find nothing. If there is no first match, npos + 1 wraps to 0 and the
    // search restarts from the beginning, which still finds nothing.
    if (c.code == 1) {
      const std::size_t first_error = r.err.find("Error");
      EXPECT_EQ(r.err.find("Error", first_error + 1), std::string::npos) << "said once: " << r.err;
    }
  }
  const ToolRun into_file = kelvora({"extract", cd().string(), "-d", notes, "-q"});
  // rfind with a start position of 0 tests that stderr begins with this text.
  EXPECT_EQ(into_file.err.rfind("Error:(4313) Cannot write to ", 0), 0u) << into_file.err;
  EXPECT_NE(into_file.err.find("; nothing more was extracted.\n"), std::string::npos)
      << into_file.err;
  // "shopping: milk, bread\n" is 22 bytes, so an unchanged size shows the export did not write
  // into the file in its way; likewise 4 bytes for "mine".
  EXPECT_EQ(test::read_file(notes).size(), 22u) << "the file in the way is untouched";
  EXPECT_EQ(test::read_file(dir / "blocked" / "Kelvora").size(), 4u);

  // The files of a missing data file are counted at the end; an empty file
  // needs no data, so it is neither a fault nor left out.
  const ToolRun t = kelvora({"test", (dir / "nodat").string()});
  // Of the five files, empty.txt needs no data, so 4 are faults and 4 are unread; 0 bytes because
  // nothing could be read.
  EXPECT_NE(t.out.find("5 files checked, 0 bytes; 4 faults; 4 files not read: their data file "
                       "KELVORA1.DAT cannot be opened."),
            std::string::npos)
      << t.out;
  const ToolRun x =
      kelvora({"extract", (dir / "nodat").string(), "-d", (dir / "from-nodat").string(), "-q"});
  EXPECT_NE(x.out.find("4 failed; 4 files not read: their data file KELVORA1.DAT cannot be opened"),
            std::string::npos)
      << x.out;
  // The only file an export of the data-less CD can produce is the empty one.
  EXPECT_EQ(files_below(dir / "from-nodat"),
            (std::map<std::string, std::vector<std::uint8_t>>{{"Kelvora/Docs/empty.txt", {}}}));
}

// A code page by name, Windows' number or a usual alias; names the default
// code page cannot hold go onto a CD in UTF-8, and the error says so.
TEST_F(Tool, CodePagesByNameNumberOrAlias) {
  // The default code page cannot hold these characters, so the first build must stop with exit 2
  // and must not create the CD folder.
  test::write_file(src() / "\xF0\x9F\x98\x80 \xE8\xA1\xA8.txt", "emoji");  // U+1F600, U+8868
  const ToolRun refused = build();
  EXPECT_EQ(refused.code, 2) << refused.err;
  EXPECT_NE(refused.err.find("cannot hold; build with --codepage utf-8"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(fs::exists(cd())) << "nothing written";

  // Code-page names are matched loosely: "UTF8" here, and the list aliases below, all must select
  // the same encoding and show the name unchanged.
  ASSERT_EQ(build({"--codepage", "UTF8"}).code, 0);
  for (const char* name : {"utf-8", "65001", "cp65001", "utf8", "UTF_8"}) {
    const ToolRun r = kelvora({"list", cd().string(), "--codepage", name});
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
    EXPECT_NE(r.out.find("\xF0\x9F\x98\x80 \xE8\xA1\xA8.txt"), std::string::npos) << name;
  }
  // Other code pages must also be accepted; only the exit code is checked, since the name would
  // read differently under them.
  for (const char* name :
       {"1251", "cp1251", "Windows-1251", "932", "sjis", "Shift_JIS", "1252", "euc-kr", "874"}) {
    const ToolRun r = kelvora({"list", cd().string(), "--codepage", name});
    EXPECT_EQ(r.code, 0) << name << ": " << r.err;
  }
}

// A folder that holds another CD is refused with its files named: the new
// CD might need fewer data files, and the old ones would be burned beside
// it.  Other files in the folder stay and go onto the disc.
TEST_F(Tool, BuildRefusesAFolderThatHoldsAnotherCd) {
  // With the 1000000-byte limit the first CD has at least two data files; the assert on
  // KELVORA2.DAT makes sure the refusal message below has that name to give.
  ASSERT_EQ(build({"--max-data-file", "1000000"}).code, 0);
  ASSERT_TRUE(fs::exists(cd() / "KELVORA2.DAT"));
  const auto viewer = test::read_file(cd() / "viewer.exe");
  // A plain rebuild into the same folder is refused with exit 2, and the existing viewer must be
  // left as it was.
  const ToolRun again = build();
  EXPECT_EQ(again.code, 2);
  EXPECT_NE(again.err.find("holds another CD"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("KELVORA2.DAT"), std::string::npos) << again.err;
  EXPECT_EQ(test::read_file(cd() / "viewer.exe"), viewer) << "the earlier CD is untouched";

  test::write_file(dir / "extras" / "autorun-notes.txt", "mine");
  // A folder holding only unrelated files is accepted, and those files are kept.
  const ToolRun beside = kelvora({"build", src().string(), "-o", (dir / "extras").string()});
  EXPECT_EQ(beside.code, 0) << beside.err;
  EXPECT_EQ(test::read_file(dir / "extras" / "autorun-notes.txt").size(), 4u);
}

// --web puts the page beside the viewer, byte for byte, and the CD is still
// found by its trailer; a page that cannot be read writes no CD.
TEST_F(Tool, BuildPutsTheWebPageOnTheCd) {
  const std::string page = "<!DOCTYPE html><title>Kelvora viewer</title>";
  test::write_file(dir / "page.html", page);
  // The page must be copied unchanged as kelvora-viewer.html, and test must still find the CD
  // beside it.
  ASSERT_EQ(build({"--web", (dir / "page.html").string()}).code, 0);
  EXPECT_EQ(test::read_file(cd() / "kelvora-viewer.html"),
            std::vector<std::uint8_t>(page.begin(), page.end()));
  EXPECT_EQ(kelvora({"test", cd().string()}).code, 0);

  // A --web page that cannot be read fails with exit 2 before the output folder exists.
  const ToolRun r = kelvora({"build", src().string(), "-o", (dir / "cd2").string(), "--web",
                             (dir / "no-page.html").string()});
  EXPECT_EQ(r.code, 2);
  EXPECT_NE(r.err.find("cannot read"), std::string::npos) << r.err;
  EXPECT_FALSE(fs::exists(dir / "cd2"));
}

TEST_F(Tool, FaultsOfSingleFilesAreListedAndExitWithOne) {
  ASSERT_EQ(build({"--max-data-file", "1000000"}).code, 0);
  // The data file that holds big.bin (the second one) gets shorter.
  fs::resize_file(cd() / "KELVORA2.DAT", 100);
  const ToolRun t = kelvora({"test", cd().string()});
  EXPECT_EQ(t.code, 1);
  EXPECT_NE(t.err.find("Error:(345638) The data file KELVORA2.DAT is too short for [big.bin]."),
            std::string::npos)
      << t.err;
  EXPECT_NE(t.out.find("5 files checked"), std::string::npos) << t.out;
  EXPECT_NE(t.out.find("1 fault."), std::string::npos) << t.out;

  // Extract exits 1, counts the one failure, leaves out the broken file and still writes the
  // others.
  const ToolRun x = kelvora({"extract", cd().string(), "-d", (dir / "out").string(), "-q"});
  EXPECT_EQ(x.code, 1);
  EXPECT_NE(x.out.find("; 1 failed"), std::string::npos) << x.out;
  EXPECT_FALSE(fs::exists(dir / "out" / "Kelvora" / "Docs" / "big.bin"));
  EXPECT_TRUE(fs::exists(dir / "out" / "Kelvora" / "Docs" / "Deep" / "deep.txt"));
}

TEST_F(Tool, InfoDecodesTheSettings) {
  test::write_file(dir / "licence.txt", "terms\n");
  test::write_file(dir / "logo.bmp", test::pattern_bytes(300, 2));
  // Each option sets a flag that info should show both as a raw hex value and as words, in the
  // order given in the expected lines.
  ASSERT_EQ(
      build({"--licence", (dir / "licence.txt").string(), "--logo", (dir / "logo.bmp").string(),
             "--logo-pos", "centred", "--no-export", "--text", "Hello", "--text-pos", "bottom"})
          .code,
      0);
  const ToolRun r = kelvora({"info", cd().string()});
  EXPECT_EQ(r.code, 0) << r.err;
  for (const char* line :
       {"licence:        7 bytes", "logo:           300 bytes",
        "flags:          0x02424200 logo logo-centred text no-export licence",
        "text flags:     0x10 text-bottom", "password:       no", "licence text:   yes",
        "totals:         2097172 Bytes - 2048.02 KB - 2.00 MB - 2 Folders - 5 Files"})
    EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;
}

// Runs the tool in the background of a shell with job control (so that it
// keeps SIGINT), sends it Ctrl-C's signal once ready_shell (a shell test)
// holds, and gives back what it said and its exit code.  A tool that does
// not end is killed at 30 s.
ToolRun interrupted(const std::vector<std::string>& args, const std::string& ready_shell,
                    const fs::path& io) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "text" + string.
  std::string script = "set -m; mkfifo ";
  // Every path and argument is shell-quoted, since temporary paths and arguments may hold spaces
  // or quotes.
  script += test::shell_quoted((io / "stdin").string());
  script += "; ";
  script += test::shell_quoted(KELVORA_BINARY);
  for (const std::string& a : args) {
    script += ' ';
    script += test::shell_quoted(a);
  }
  // Opening the FIFO read-write does not block and keeps a writer on it, so the tool's reads wait
  // instead of seeing end of file; this holds a command that reads standard input until the signal
  // comes.
  script += " <>";
  script += test::shell_quoted((io / "stdin").string());
  script += " >";
  script += test::shell_quoted((io / "out").string());
  script += " 2>";
  script += test::shell_quoted((io / "err").string());
  // Polls ready_shell every 10 ms and gives up after 1000 tries (about 10 s), then sends SIGINT
  // either way, so a readiness test that never holds still ends in an interrupt.
  script += " & pid=$!; i=0; until ";
  script += ready_shell;
  // A background watchdog kills the tool after 30 s if it ignores SIGINT; once wait returns, the
  // watchdog is killed and the tool's exit status becomes the script's.
  script +=
      "; do i=$((i+1)); [ $i -gt 1000 ] && break; sleep 0.01; done; kill -INT $pid; "
      "(sleep 30; kill -KILL $pid) 2>/dev/null & guard=$!; wait $pid; code=$?; kill $guard; "
      "exit $code";
  // bash's own stderr goes to /dev/null so job-control notices do not mix into the test's output;
  // the tool's stderr is already in io/err.
  const int status =
      std::system(("bash -c " + test::shell_quoted(script) + " 2>/dev/null").c_str());
  ToolRun r;
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  const auto o = test::read_file(io / "out");
  const auto e = test::read_file(io / "err");
  r.out.assign(o.begin(), o.end());
  r.err.assign(e.begin(), e.end());
  return r;
}

// Ctrl-C: a build leaves its output folder as it found it, and every
// command says that it was stopped and exits with 130.
TEST_F(Tool, CtrlCStopsEveryCommandAndSaysSo) {
#if defined(KELVORA_TOOL_UNDER_WINE)
  GTEST_SKIP() << "under Wine: Ctrl-C reaches a Windows console program another way";
#endif
  fs::create_directories(dir / "io");
  // Sparse: a gigabyte to read that costs no disk, so the build is surely
  // under way when the signal comes.
  { std::ofstream(src() / "big.bin").put('x'); }
  fs::resize_file(src() / "big.bin", 1ull << 30);
  const fs::path out = dir / "new" / "cd";
  const std::string data_file = test::shell_quoted((out / "KELVORA1.DAT").string());
  // The build is interrupted once KELVORA1.DAT is non-empty ([ -s ]), i.e. while it is writing
  // data.
  const ToolRun b = interrupted({"build", src().string(), "-o", out.string()},
                                "[ -s " + data_file + " ]", dir / "io");
  // 130 is 128 plus the SIGINT signal number 2, the usual shell status for a process ended by
  // Ctrl-C.
  EXPECT_EQ(b.code, 130) << b.err;
  EXPECT_NE(
      b.err.find("kelvora: stopped by Ctrl-C (SIGINT); the files this build wrote were removed"),
      std::string::npos)
      << b.err;
  // The build made both dir/new and dir/new/cd; the cleanup must remove the parent it created as
  // well.
  EXPECT_FALSE(fs::exists(dir / "new")) << "the folders the build made are gone too";

  fs::remove(src() / "big.bin");
  ASSERT_EQ(build({"--password", "Sesame"}).code, 0);
  // A fresh io directory, since interrupted creates the FIFO with mkfifo, which fails on an
  // existing path.
  fs::remove_all(dir / "io");
  fs::create_directories(dir / "io");
  // Waiting for the password on its standard input.
  const ToolRun t =
      interrupted({"test", cd().string(), "--password-file", "-"}, "sleep 0.5", dir / "io");
  EXPECT_EQ(t.code, 130) << t.err;
  EXPECT_NE(t.err.find("kelvora: stopped by Ctrl-C (SIGINT)"), std::string::npos) << t.err;
}

TEST_F(Tool, VersionIsTheProjectsVersion) {
  const ToolRun r = kelvora({"--version"});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.out, "kelvora " KELVORA_VERSION "\n");
}

// The names of the root directory of an image's Joliet tree, read from its
// volume descriptors; empty when it has none.
std::vector<std::string> joliet_root_names(const fs::path& image) {
  const auto bytes = test::read_file(image);
  const auto le32 = [&](std::size_t at) { return read_le32(&bytes[at]); };
  std::vector<std::string> names;
  // Volume descriptors start at sector 16 in 2048-byte sectors and the scan stops at the set
  // terminator (type 255) or at the end of the file.
  for (std::size_t sector = 16; (sector + 1) * 2048 <= bytes.size(); ++sector) {
    const std::size_t d = sector * 2048;
    if (bytes[d] == 255) break;
    // A supplementary descriptor (type 2) whose escape sequence at bytes 88 to 90 is one of the
    // three Joliet levels.
    const bool joliet = bytes[d] == 2 && bytes[d + 88] == '%' && bytes[d + 89] == '/' &&
                        (bytes[d + 90] == '@' || bytes[d + 90] == 'C' || bytes[d + 90] == 'E');
    if (!joliet) continue;
    // The root directory record starts at byte 156 of the descriptor; its extent's sector is the
    // little-endian field 2 bytes in, and its length in bytes is the field 10 bytes in.
    const std::size_t root = std::size_t{le32(d + 156 + 2)} * 2048;
    const std::size_t end = root + le32(d + 156 + 10);
    // Each record begins with its own length byte; a zero length ends the scan.
    for (std::size_t r = root; r < end && r < bytes.size() && bytes[r] != 0; r += bytes[r]) {
      const std::size_t length = bytes[r + 32];
      if (length == 1) continue;  // "." and ".."
      std::string name;           // UCS-2, big-endian; ASCII names here
      // Takes the second byte of each big-endian pair, which holds the whole character when the
      // names are ASCII.
      for (std::size_t i = 0; i + 1 < length; i += 2)
        name += static_cast<char>(bytes[r + 33 + i + 1]);
      names.push_back(name);
    }
    // Only the first Joliet descriptor found is read.
    break;
  }
  // Sorted by byte value, so upper-case names come before lower-case ones in the expected list.
  std::sort(names.begin(), names.end());
  return names;
}

bool have_xorriso() { return std::system("xorriso -version >/dev/null 2>&1") == 0; }

#if defined(KELVORA_TOOL_UNDER_WINE)
#define SKIP_UNDER_WINE(why) GTEST_SKIP() << "under Wine: " << why
#else
// Without Wine, the macro becomes an empty expression statement so that its uses still compile.
#define SKIP_UNDER_WINE(why) (void)0
#endif

TEST_F(Tool, BuildWritesABurnableImageThatReadsLikeTheFolder) {
  // The test fails rather than skips when xorriso is missing, so the image tests cannot pass
  // silently.
  if (!have_xorriso()) GTEST_FAIL() << "xorriso is not installed (apt install xorriso)";
  const fs::path image = dir / "photos.iso";
  const ToolRun b = build({"--password", "Right", "--max-data-file", "1000000", "--iso",
                           image.string(), "--label", "photos_2026"});
  ASSERT_EQ(b.code, 0) << b.err;
  // The label is given in lower case and must come out upper-cased, both in the build message and
  // in autorun.inf, whose lines end in CRLF.
  EXPECT_NE(b.out.find("labelled PHOTOS_2026"), std::string::npos) << b.out;
  EXPECT_EQ(test::read_file(cd() / "autorun.inf"),
            test::bytes_of("[autorun]\r\nopen=viewer.exe\r\nicon=viewer.exe,0\r\n"
                           "label=PHOTOS_2026\r\n"));

  // Read back by xorriso through Rock Ridge: every file of the folder.
  const fs::path back = dir / "back";
  // xorriso extracts the image through Rock Ridge into back, and the result must match the CD
  // folder file for file.
  ASSERT_EQ(std::system(("xorriso -osirrox on -indev " + test::shell_quoted(image.string()) +
                         " -extract / " + test::shell_quoted(back.string()) + " >/dev/null 2>&1")
                            .c_str()),
            0);
  EXPECT_EQ(files_below(back), files_below(cd()));
  // The Joliet tree that Windows reads holds the names as they are.
  EXPECT_EQ(joliet_root_names(image),
            (std::vector<std::string>{"KELVORA1.DAT", "KELVORA2.DAT", "KELVORA3.DAT", "autorun.inf",
                                      "viewer.exe"}));

  // The tool reads the image in place of the folder: every command says
  // the same, with nothing copied to the temporary directory and no
  // xorriso run (one that fails stands first in PATH and notes each call).
  expect_image_reads_as_folder(image, {"--password", "Right"});
}

// Every reading command on an image against the same on the CD's folder:
// the same output (the viewer file's line names the image), the same
// extracted bytes, nothing in TMPDIR, no xorriso.
void Tool::expect_image_reads_as_folder(const fs::path& image,
                                        const std::vector<std::string>& password) {
  const fs::path temp = dir / "tmp";
  fs::create_directories(temp);
  // A fake xorriso that records its arguments and fails; put first in PATH, it ensures that any
  // xorriso call leaves a calls file behind.
  test::write_file(
      dir / "bin" / "xorriso",
      "#!/bin/sh\necho \"$*\" >> " + test::shell_quoted((dir / "calls").string()) + "\nexit 1\n");
  fs::permissions(dir / "bin" / "xorriso", fs::perms::owner_all);
  // Prefix for each run: TMPDIR points to a folder that must stay empty, and PATH starts with the
  // fake xorriso.
  const std::string no_xorriso = "TMPDIR=" + test::shell_quoted(temp.string()) +
                                 " PATH=" + test::shell_quoted((dir / "bin").string()) +
                                 ":\"$PATH\" ";
  // The CD or image path goes in as the second argument, right after the command word, and the
  // password options go last.
  const auto run = [&](const fs::path& cd, std::vector<std::string> args) {
    args.insert(args.begin() + 1, cd.string());
    args.insert(args.end(), password.begin(), password.end());
    return test::run_tool(args, "", no_xorriso);
  };
  // If there is no newline, find gives npos, and npos + 1 wraps to 0, so the whole text is kept;
  // with "a\nb" the result is "b".
  const auto without_first_line = [](const std::string& text) {
    return text.substr(std::min(text.size(), text.find('\n') + 1));
  };
  // Extract summaries name the target folder after " to ", which differs between the two runs, so
  // only the part before it is compared.
  const auto before_target = [](const std::string& text) {
    return text.substr(0, text.find(" to "));
  };
  const std::vector<std::vector<std::string>> commands{
      {"list"}, {"list", "--json"}, {"test"}, {"info"}};
  for (const auto& command : commands) {
    SCOPED_TRACE(command.back());
    const ToolRun from_image = run(image, command);
    const ToolRun from_folder = run(cd(), command);
    EXPECT_EQ(from_image.code, from_folder.code) << from_image.err;
    EXPECT_EQ(from_image.err, from_folder.err);
    // list, list --json and test must produce identical stdout; only info may differ, and only in
    // its first line.
    if (command[0] != "info") {
      EXPECT_EQ(from_image.out, from_folder.out);
      continue;
    }
    EXPECT_EQ(without_first_line(from_image.out), without_first_line(from_folder.out));
    // Starting at " (" the folder's info output gives the size part of its first line, which the
    // image's first line must also end with.
    const std::string size = from_folder.out.substr(from_folder.out.find(" ("));
    EXPECT_EQ(from_image.out.rfind("viewer file:    ", 0), 0u) << from_image.out;
    // Primary names are upper case.
    std::string shown = from_image.out.substr(0, from_image.out.find('\n'));
    // Lower-cased before matching because names on the image are shown in upper case while the
    // expected text is lower case.
    for (char& c : shown) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    EXPECT_NE(shown.find(".iso, viewer.exe" + size.substr(0, size.find('\n'))), std::string::npos)
        << from_image.out;
  }
  fs::remove_all(dir / "out-image");
  fs::remove_all(dir / "out-folder");
  const ToolRun x = run(image, {"extract", "-d", (dir / "out-image").string(), "-q"});
  const ToolRun y = run(cd(), {"extract", "-d", (dir / "out-folder").string(), "-q"});
  EXPECT_EQ(x.code, 0) << x.err;
  // Same summary, same extracted files, the same tree as the source, no xorriso call recorded.
  EXPECT_EQ(before_target(x.out), before_target(y.out));
  EXPECT_EQ(files_below(dir / "out-image"), files_below(dir / "out-folder"));
  EXPECT_EQ(files_below(dir / "out-image" / "Kelvora"), files_below(src()));
  EXPECT_FALSE(fs::exists(dir / "calls"));
#if !defined(KELVORA_TOOL_UNDER_WINE)
  // (kelvora.exe's temporary directory is Windows' own, and Wine puts
  // files of its own in TMPDIR.)
  EXPECT_TRUE(fs::is_empty(temp));
#endif
}

bool have(const char* program) {
  // command -v exits 0 only when the shell finds the program.
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The CD's folder made into an image by either program, with Joliet and
// Rock Ridge on and off, reads as the folder does.
TEST_F(Tool, ImagesOfEveryKindReadLikeTheFolder) {
  for (const char* program : {"xorriso", "genisoimage"})
    if (!have(program))
      GTEST_FAIL() << program << " is not installed (apt install " << program << ")";
  ASSERT_EQ(build({"--password", "Right", "--max-data-file", "1000000"}).code, 0);
  // Three xorriso and four genisoimage option sets, covering Joliet and Rock Ridge on and off in
  // turn.
  for (const char* options :
       {"xorriso -as mkisofs -quiet -J -r", "xorriso -as mkisofs -quiet -J --norock",
        "xorriso -as mkisofs -quiet --norock", "genisoimage -quiet -J -R", "genisoimage -quiet -R",
        "genisoimage -quiet -J", "genisoimage -quiet"}) {
    SCOPED_TRACE(options);
    const fs::path image = dir / "made.iso";
    // The image is removed before each run so the next tool writes a new file rather than reusing
    // the last one.
    fs::remove(image);
    ASSERT_EQ(std::system((std::string(options) + " -o " + test::shell_quoted(image.string()) +
                           " " + test::shell_quoted(cd().string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
    expect_image_reads_as_folder(image, {"--password", "Right"});
  }
}

// A CD whose content key cancels out holds its files as they are, and they
// are copied from the image inside the kernel, from offsets that lie
// otherwise in a memory page than the output's.
TEST_F(Tool, APlainCdsFilesLeaveItsImageByteForByte) {
  if (!have("xorriso")) GTEST_FAIL() << "xorriso is not installed (apt install xorriso)";
  // 3 * 1048576 + 2049 bytes, a size that is not a multiple of 2048, added so that a large file's
  // data does not line up with sector or page boundaries.
  test::write_file(src() / "Docs" / "odd.bin", test::pattern_bytes(3 * 1048576 + 2049, 7));
  ASSERT_EQ(build({"--content-key", "bb"}).code, 0);
  const fs::path image = dir / "plain.iso";
  ASSERT_EQ(
      std::system(("xorriso -as mkisofs -quiet -J -r -o " + test::shell_quoted(image.string()) +
                   " " + test::shell_quoted(cd().string()) + " >/dev/null 2>&1")
                      .c_str()),
      0);
  // An empty password list, since this CD was built without one.
  expect_image_reads_as_folder(image, {});
}

TEST_F(Tool, ImagesThatCannotBeReadAreSaidPlainly) {
  if (!have("xorriso")) GTEST_FAIL() << "xorriso is not installed (apt install xorriso)";
  const fs::path image = dir / "cd.iso";
  ASSERT_EQ(build({"--iso", image.string()}).code, 0);
  auto cut = test::read_file(image);
  // Cutting the image to 40000 bytes keeps the volume descriptors but drops the directories they
  // point at.
  cut.resize(40000);
  test::write_file(dir / "cut.iso", cut);
  // A UDF-only image starts its recognition sequence where ISO 9660 has its
  // first descriptor.
  std::vector<std::uint8_t> udf(20 * 2048, 0);
  // Puts each five-byte identifier at offset 1 of its sector, after the structure-type byte, in an
  // otherwise all-zero 20-sector image.
  for (const auto& [sector, id] : {std::pair{16, "BEA01"}, {17, "NSR02"}, {18, "TEA01"}})
    std::copy(id, id + 5, udf.begin() + sector * 2048 + 1);
  test::write_file(dir / "udf.iso", udf);
  test::write_file(dir / "none" / "readme.txt", "no viewer here");
  fs::create_directories(dir / "two");
  fs::copy_file(cd() / "viewer.exe", dir / "two" / "a.exe");
  fs::copy_file(cd() / "viewer.exe", dir / "two" / "b.exe");
  for (const char* folder : {"none", "two"})
    ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -r -o " +
                           test::shell_quoted((dir / (std::string(folder) + ".iso")).string()) +
                           " " + test::shell_quoted((dir / folder).string()) + " >/dev/null 2>&1")
                              .c_str()),
              0);
  // The data file is removed from the CD folder after cd.iso was built, so only short.iso lacks
  // it.
  fs::remove(cd() / "KELVORA1.DAT");
  ASSERT_EQ(std::system(("xorriso -as mkisofs -quiet -r -o " +
                         test::shell_quoted((dir / "short.iso").string()) + " " +
                         test::shell_quoted(cd().string()) + " >/dev/null 2>&1")
                            .c_str()),
            0);
  // Some images appear twice, so their messages can be checked in two parts: a fixed opening and a
  // fixed ending around the image path.
  const struct {
    std::string image;
    std::vector<std::string> command;
    int code;
    std::string message;
  } cases[] = {
      {"cut.iso", {"list"}, 3, "cannot read the image "},
      {"cut.iso", {"list"}, 3, ": a directory of the image reaches past its end"},
      {"udf.iso", {"info"}, 3, "it holds a UDF file system only"},
      {"none.iso", {"info"}, 3, "no viewer file in the root of the image "},
      {"two.iso", {"info"}, 3, "holds 2 viewer files in its root:\n  a.exe\n  b.exe\n"},
      {"short.iso", {"test"}, 1, "Cannot open the data file "},
      {"short.iso", {"test"}, 1, ".iso, KELVORA1.DAT: the image has no file KELVORA1.DAT."},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = c.command;
    // The image path goes after the command here, unlike in the folder cases that put the CD
    // first.
    args.push_back((dir / c.image).string());
    const ToolRun r = kelvora(args);
    EXPECT_EQ(r.code, c.code) << c.image << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.image << " " << r.err;
  }
}

TEST_F(Tool, ImageMistakesAreSaidPlainly) {
  // On Wine the builder could not be run without xorriso this way, so the test is skipped.
  SKIP_UNDER_WINE("the builder runs on Linux, where the test runs it without xorriso");
  if (!have_xorriso()) GTEST_FAIL() << "xorriso is not installed (apt install xorriso)";
  struct Case {
    std::vector<std::string> args;
    std::string prefix;
    int code;
    std::string message;
  } cases[] = {
      {{"build", src().string(), "-o", (dir / "b").string(), "--iso", (dir / "b.iso").string(),
        "--label", "two words"},
       "",
       2,
       "the label takes 1 to 32 letters, digits and underscores: two words"},
      {{"build", src().string(), "-o", (dir / "c").string(), "--iso",
        (dir / "c" / "in.iso").string()},
       "",
       2,
       "the image file must lie outside the CD's folder"},
      {{"build", src().string(), "-o", (dir / "d").string(), "--iso", (dir / "d.iso").string()},
       "PATH=/nonexistent ",
       2,
       "install the xorriso package"},
      {{"build", src().string(), "-o", (dir / "e").string(), "--label", "ALONE"},
       "",
       2,
       "--label requires --iso"},
  };
  for (const Case& c : cases) {
    const ToolRun r = test::run_tool(c.args, "", c.prefix);
    EXPECT_EQ(r.code, c.code) << c.args[0] << " " << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  }
  // Nothing is written when the image cannot be.
  EXPECT_FALSE(fs::exists(dir / "b"));
  EXPECT_FALSE(fs::exists(dir / "c"));
  EXPECT_FALSE(fs::exists(dir / "d"));
  EXPECT_FALSE(fs::exists(dir / "e"));
}

}  // namespace
}  // namespace kelvora
