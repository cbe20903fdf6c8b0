// Hostile CDs against the tool and the engine: every case states its exit
// code and message, and that nothing outside the target changed.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "viewer/base/little_endian.h"
#include "tests/support/iso_bytes.h"
#include "tests/support/test_support.h"
#include "tests/support/tool_runner.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::file_item;
using test::folder_item;
using test::root_item;

// Everything below root except the target: type, link target, contents.
std::map<std::string, std::string> snapshot(const fs::path& root, const fs::path& skip) {
  std::map<std::string, std::string> seen;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
       ++it) {
    if (it->path() == skip) {
      it.disable_recursion_pending();
      continue;
    }
    const std::string key = fs::relative(it->path(), root).generic_string();
    if (it->is_symlink())
      seen[key] = "link " + fs::read_symlink(it->path()).string();
    else if (it->is_directory())
      seen[key] = "dir";
    else {
      const auto bytes = test::read_file(it->path());
      seen[key] = std::string(bytes.begin(), bytes.end());
    }
  }
  return seen;
}

bool other_users_possible() { return std::system("unshare -U true >/dev/null 2>&1") == 0; }

struct Case {
  const char* name;
  std::function<void(std::vector<WriterItem>&)> items;  // changes the catalogue
  std::function<void(const fs::path& root)> prepare;    // changes the disk
  std::string prefix;                                   // runs the tool under it
  int code;
  std::string message;
  bool needs_other_user = false;
  const char* not_under_wine = nullptr;  // why the case cannot apply to kelvora.exe under Wine
  std::vector<std::string> args = {};    // more arguments of extract
};

#if defined(KELVORA_TOOL_UNDER_WINE)
constexpr bool UNDER_WINE = true;
#else
constexpr bool UNDER_WINE = false;
#endif

WriterItem located(std::uint32_t id, const char* name, std::uint32_t offset, std::uint32_t size) {
  WriterItem f = file_item(id, 1, name);
  f.DataFile = "KELVORA1.DAT";
  f.DataOffset = offset;
  f.Size = size;
  return f;
}

TEST(HostileCd, TheToolRefusesWhatWouldHarmAndChangesNothingOutsideTheTarget) {
  const std::string refused = "Error:(345636) Cannot export [";
  const std::string as_nobody = "unshare -U ";
  const std::string full_disk = "trap '' XFSZ; ulimit -f 64; ";
  const Case cases[] = {
      {"traversal",
       [](auto& i) { i.push_back(file_item(90, 1, "..\\..\\escape.txt", "x")); },
       {},
       "",
       1,
       refused + "..\\..\\escape.txt]: the name would leave the target directory."},
      {"traversal folder",
       [](auto& i) {
         i.push_back(folder_item(90, 1, ".."));
         i.push_back(file_item(91, 90, "escape.txt", "x"));
       },
       {},
       "",
       1,
       refused + "..]: the name would leave the target directory."},
      {"absolute",
       [](auto& i) { i.push_back(file_item(90, 1, "/tmp/kelvora-escape.txt", "x")); },
       {},
       "",
       1,
       refused + "/tmp/kelvora-escape.txt]: the name is an absolute path."},
      {"drive",
       [](auto& i) { i.push_back(file_item(90, 1, "C:\\escape.txt", "x")); },
       {},
       "",
       1,
       refused + "C:\\escape.txt]: the name holds a drive or a colon."},
      {"device",
       [](auto& i) { i.push_back(file_item(90, 1, "NUL.txt", "x")); },
       {},
       "",
       1,
       refused + "NUL.txt]: the name is a device name."},
      {"name hidden behind a zero byte",
       [](auto& i) { i.push_back(file_item(90, 1, std::string("\0hidden", 7), "x")); },
       {},
       "",
       1,
       refused + "(no name)]: the name is empty."},
      {"name longer than the file system takes",
       [](auto& i) { i.push_back(file_item(90, 1, std::string(200, '\xE9'), "x")); },
       {},
       "",
       1,
       "]: the name is longer than 255 bytes."},
      {"offset and size overflowing 32 bits",
       [](auto& i) { i.push_back(located(90, "huge.bin", 0xFFFFFFFFu, 0xFFFFFFFFu)); },
       {},
       "",
       1,
       "Error:(345638) The data file KELVORA1.DAT is too short for [huge.bin]."},
      {"size past the end",
       [](auto& i) { i.push_back(located(90, "long.bin", 0, 5000000)); },
       {},
       "",
       1,
       "Error:(345638) The data file KELVORA1.DAT is too short for [long.bin]."},
      {"data file missing",
       {},
       [](const fs::path& r) { fs::remove(r / "cd" / "KELVORA1.DAT"); },
       "",
       1,
       "Error:(345634) Cannot open the data file KELVORA1.DAT: No such file or directory; the "
       "files it holds are not read."},
      {"data file is a directory",
       {},
       [](const fs::path& r) {
         fs::remove(r / "cd" / "KELVORA1.DAT");
         fs::create_directory(r / "cd" / "KELVORA1.DAT");
       },
       "",
       1,
       "Error:(345634) Cannot open the data file KELVORA1.DAT: it is no regular file;"},
      {"data file unreadable",
       {},
       [](const fs::path& r) { fs::permissions(r / "cd" / "KELVORA1.DAT", fs::perms::none); },
       as_nobody,
       1,
       "Error:(345634) Cannot open the data file KELVORA1.DAT: Permission denied;",
       true,
       "Wine runs the tool as the test's own user (unshare -U does not reach it)"},
      {"target read-only",
       {},
       [](const fs::path& r) {
         fs::create_directories(r / "target");
         fs::permissions(r / "target", fs::perms::owner_read | fs::perms::owner_exec |
                                           fs::perms::others_read | fs::perms::others_exec);
       },
       as_nobody,
       1,
       "Error:(4313) Cannot write to ",
       true,
       "Wine runs the tool as the test's own user (unshare -U does not reach it)"},
      {"file link planted in the target",
       {},
       [](const fs::path& r) {
         fs::create_directories(r / "target" / "Kelvora");
         fs::create_symlink(r / "outside" / "victim.txt", r / "target" / "Kelvora" / "top.txt");
       },
       "",
       0,
       "",
       false,
       "Wine shows a Unix link to a file as a plain file, without the reparse point Windows "
       "gives a link, so no Windows program can tell it is one"},
      {"folder link planted in the target",
       {},
       [](const fs::path& r) {
         fs::create_directories(r / "target" / "Kelvora");
         fs::create_directory_symlink(r / "outside", r / "target" / "Kelvora" / "Docs");
       },
       "",
       1,
       "Error:(4312) Cannot export into "},
      {"orphan folder at the top",
       [](auto& i) {
         i.push_back(folder_item(90, 4242, ".ssh"));
         i.push_back(file_item(91, 90, "authorized_keys", "planted"));
       },
       {},
       "",
       0,
       "WARNING (345641): The folder [.ssh] has no parent folder on the CD; it is "
       "exported into Kelvora."},
      {"dot folder",
       [](auto& i) {
         i.push_back(folder_item(90, 1, "."));
         i.push_back(file_item(91, 90, ".bashrc", "planted"));
       },
       {},
       "",
       1,
       refused + ".]: the name has an empty or \".\" part."},
      {"orphan dot folder",
       [](auto& i) {
         i.push_back(folder_item(90, 4242, "."));
         i.push_back(file_item(91, 90, ".bashrc", "planted"));
       },
       {},
       "",
       1,
       refused + ".]: the name has an empty or \".\" part."},
      {"empty piece inside a name",
       [](auto& i) { i.push_back(file_item(90, 1, "a\\\\b", "x")); },
       {},
       "",
       1,
       refused + "a\\\\b]: the name has an empty or \".\" part."},
      {"slash in a name through a planted folder link",
       [](auto& i) { i.push_back(file_item(90, 1, "Docs/victim.txt", "planted")); },
       [](const fs::path& r) {
         fs::create_directories(r / "target" / "Kelvora");
         fs::create_directory_symlink(r / "outside", r / "target" / "Kelvora" / "Docs");
       },
       "", 1, "Error:(4312) Cannot export into "},
      {"backslash in a name through a planted folder link",
       [](auto& i) { i.push_back(file_item(90, 1, "Docs\\victim.txt", "planted")); },
       [](const fs::path& r) {
         fs::create_directories(r / "target" / "Kelvora");
         fs::create_directory_symlink(r / "outside", r / "target" / "Kelvora" / "Docs");
       },
       "", 1, "Error:(4312) Cannot export into "},
      // The tool takes only code pages that never make ASCII of other bytes
      // (no UTF-7), so this checks a name converted by the code page's
      // converter rather than the built-in windows-1252.
      {"a ../ name converted from the code page utf-8",
       [](auto& i) { i.push_back(file_item(90, 1, "../escape.txt", "x")); },
       {},
       "",
       1,
       refused + "../escape.txt]: the name would leave the target directory.",
       false,
       "the Windows tool converts names through the system's code pages",
       {"--codepage", "utf-8"}},
      {"full disk",
       {},
       {},
       full_disk,
       1,
       "Error:(34567) Cannot write export file [big.bin]; the part written was removed. "
       "(Kelvora/Docs/big.bin: "},
  };
  const bool can_switch_user = other_users_possible();
  for (const Case& c : cases) {
    if (UNDER_WINE && c.not_under_wine) {
      std::printf("skipped under Wine: %s: %s\n", c.name, c.not_under_wine);
      continue;
    }
    if (c.needs_other_user && !can_switch_user) {
      ADD_FAILURE() << c.name << ": cannot run the tool as another user here (unshare -U)";
      continue;
    }
    test::TempDir root;
    std::vector<WriterItem> items{root_item(), file_item(2, 1, "top.txt", "top"),
                                  folder_item(3, 1, "Docs"),
                                  file_item(4, 3, "big.bin", test::pattern_bytes(1048576, 4))};
    if (c.items) c.items(items);
    CdDescription d;
    d.Items = items;
    set_content_key(d.Settings, "hostile");
    write_cd(d, root / "cd");
    test::write_file(root / "outside" / "victim.txt", "untouched");
    if (c.prepare) c.prepare(root.path());
    const auto before = snapshot(root.path(), root / "target");

    std::vector<std::string> args{"extract", (root / "cd").string(), "-d",
                                  (root / "target").string(), "-q"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const test::ToolRun r = test::run_tool(args, "", c.prefix);
    EXPECT_EQ(r.code, c.code) << c.name << "\n" << r.err;
    EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << "\n" << r.err;
    EXPECT_EQ(snapshot(root.path(), root / "target"), before) << c.name;
    EXPECT_FALSE(fs::exists("/tmp/kelvora-escape.txt")) << c.name;
    // Whatever was written lies in target/Kelvora, and no partial file stays.
    if (!fs::exists(root / "target")) continue;
    for (const auto& e : fs::directory_iterator(root / "target"))
      EXPECT_EQ(e.path().filename(), "Kelvora") << c.name;
    for (const auto& e : fs::recursive_directory_iterator(root / "target")) {
      EXPECT_EQ(e.path().filename().string().rfind(".kelvora-", 0), std::string::npos)
          << c.name << ": " << e.path();
      if (e.is_regular_file() && e.path().filename() == "big.bin") {
        EXPECT_EQ(fs::file_size(e.path()), 1048576u) << c.name;
      }
    }
  }
}

TEST(HostileCd, AnItemCountFarBeyondTheRecordsStillExtractsTheRecordsBefore) {
  test::TempDir root;
  CdDescription d;
  d.Items = {root_item(), file_item(2, 1, "kept.txt", "kept")};
  const WrittenCd written = write_cd(d, root / "cd");
  auto bytes = test::read_file(written.ViewerPath);
  write_le32(&bytes[bytes.size() - 40 + 8], 0xFFFFFFFFu);
  test::write_file(written.ViewerPath, bytes);
  const test::ToolRun r =
      test::run_tool({"extract", (root / "cd").string(), "-d", (root / "t").string(), "-q"});
  EXPECT_EQ(r.code, 3);
  EXPECT_NE(r.err.find("Error: 14303 Catalogue record 2 runs past the end of the catalogue."),
            std::string::npos)
      << r.err;
  EXPECT_EQ(test::read_file(root / "t" / "Kelvora" / "kept.txt"), test::bytes_of("kept"));
}

// The CD in folder laid by hand as an image: its files' records in the
// root's first sector (with their Rock Ridge names where asked), then
// `sectors` copies of one sector of records the case chooses, in the same
// directory; the areas at sectors 18 and 19; the files after the root.
test::Bytes lay_image(const fs::path& cd, bool rock_ridge, const test::Bytes& sector,
                      std::uint32_t sectors, const std::map<std::uint32_t, test::Bytes>& areas) {
  using test::iso_name;
  using test::iso_record;
  using test::operator+;
  constexpr std::uint32_t ROOT = 20;
  const std::uint32_t root_length = (1 + sectors) * 2048;
  test::IsoBytes iso(ROOT + 1 + sectors);
  iso.primary(ROOT, root_length);
  test::Bytes first = iso_record(ROOT, root_length, 2, test::iso_dot(),
                                 rock_ridge ? test::rr_sp() : test::Bytes{}) +
                      iso_record(ROOT, root_length, 2, test::iso_dotdot());
  std::uint32_t at = ROOT + 1 + sectors;
  for (const auto& file : fs::directory_iterator(cd)) {
    const auto bytes = test::read_file(file.path());
    const std::string name = file.path().filename().string();
    std::string upper;
    for (char c : name) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    first =
        first + iso_record(at, static_cast<std::uint32_t>(bytes.size()), 0, iso_name(upper + ";1"),
                           rock_ridge ? test::rr_nm(name) : test::Bytes{});
    iso.put(std::size_t{at} * 2048, bytes);
    at += static_cast<std::uint32_t>((bytes.size() + 2047) / 2048);
  }
  EXPECT_LE(first.size(), 2048u);
  iso.put(ROOT * 2048, first);
  for (std::uint32_t s = 0; s < sectors; ++s) iso.put((ROOT + 1 + s) * 2048, sector);
  for (const auto& [where, area] : areas) iso.put(std::size_t{where} * 2048, area);
  return iso.bytes();
}

// Images whose directories would cost time or memory out of all proportion
// to them: every command reads them within a bound.  The CD's 1,000 files
// alternate between two data files, so that each is looked up in the root
// 1,000 times.
TEST(HostileCd, ImagesWhoseDirectoriesMultiplyTheirCostAreReadInBoundedTimeAndMemory) {
  if (UNDER_WINE) GTEST_SKIP() << "the image reader is the native one's; the bounds are native";
  using test::iso_name;
  using test::iso_record;
  using test::operator+;
  test::TempDir root;
  CdDescription d;
  d.Items = {root_item()};
  for (std::uint32_t i = 0; i < 1000; ++i) {
    WriterItem f = file_item(2 + i, 1, "f" + std::to_string(i) + ".bin");
    f.DataFile = i % 2 ? "KELVORA2.DAT" : "KELVORA1.DAT";
    f.DataOffset = i / 2 * 16;
    f.Size = 16;
    d.Items.push_back(f);
  }
  write_cd(d, root / "cd");
  for (const char* data : {"KELVORA1.DAT", "KELVORA2.DAT"})
    test::write_file(root / "cd" / data, std::string(500 * 16, 'k'));

  // Seven name pieces of 250 bytes that go on, and a way back to the same
  // area: shared by every record, each record's name would be 14,000 bytes.
  test::Bytes pieces;
  for (int i = 0; i < 7; ++i) pieces = pieces + test::rr_nm(std::string(250, 'n'), 1);
  const auto area_length = static_cast<std::uint32_t>(pieces.size() + 28);
  test::Bytes looping;
  for (int i = 0; i < 30; ++i)
    looping = looping + iso_record(19, 0, 0, iso_name("LOOPING"), test::rr_ce(19, 0, area_length));
  test::Bytes shortest;
  for (int i = 0; i < 60; ++i) shortest = shortest + iso_record(19, 0, 0, iso_name("J"));

  const std::vector<std::string> extract{"extract", "-q", "-d", (root / "out").string()};
  const struct {
    const char* what;
    test::Bytes image;
    // Each command with what it prints; the image's path follows the first.
    std::vector<std::pair<std::vector<std::string>, std::string>> commands;
  } images[] = {
      // 67,000 records (4.4 MiB) in the root.
      {"continuation areas shared and looping",
       lay_image(root / "cd", true, looping, 2234,
                 {{19, pieces + test::rr_ce(19, 0, area_length)}}),
       {{{"info"}, "catalogue:      "}, {{"list"}, "f999.bin"}}},
      // 245,760 records (8 MiB) in the root, each switch of data file a
      // lookup in it (the core's tests take the largest root the reader
      // takes, 32 MiB).
      {"a root of a quarter of a million records",
       lay_image(root / "cd", false, shortest, 4095, {}),
       {{{"test"}, "1000 files checked, 15.6 KiB; 0 faults."}, {extract, "Exported 1000 files"}}},
  };
#if defined(KELVORA_TOOL_SANITIZED)
  const auto bound = std::chrono::seconds(60);
#else
  const auto bound = std::chrono::seconds(20);
#endif
  for (const auto& image : images) {
    test::write_file(root / "cd.iso", image.image);
    for (const auto& [command, printed] : image.commands) {
      SCOPED_TRACE(std::string(image.what) + ": " + command[0]);
      std::vector<std::string> args{command[0], (root / "cd.iso").string()};
      args.insert(args.end(), command.begin() + 1, command.end());
      const auto start = std::chrono::steady_clock::now();
      const test::ToolRun r =
          test::run_tool(args, "", "/usr/bin/time -f 'peak %M KiB' timeout -s KILL 120 ");
      const auto took = std::chrono::steady_clock::now() - start;
      EXPECT_EQ(r.code, 0) << r.err;
      EXPECT_NE(r.out.find(printed), std::string::npos) << r.out.substr(0, 2000);
      // Guards against the faults, not benchmarks: before, info took 21 s
      // and 917 MiB on the first image, test and extract minutes on the
      // second.
      EXPECT_LT(took, bound);
      const std::size_t peak = r.err.rfind("peak ");
      ASSERT_NE(peak, std::string::npos) << r.err;
      EXPECT_LT(std::stoul(r.err.substr(peak + 5)), 400u * 1024) << r.err.substr(peak);
    }
  }
}

// The first raw control byte of text (C0 but the line feed, DEL, or C1 as
// UTF-8), shown; empty when there is none.
std::string raw_control(const std::string& text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    const bool c1 =
        c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    if ((c < 0x20 && c != '\n') || c == 0x7F || c1)
      return "byte " + std::to_string(c) + " in ..." + text.substr(i < 40 ? 0 : i - 40, 80) + "...";
  }
  return {};
}

// Names made of terminal escapes (a window title, a cleared screen, a
// carriage return, C1 controls) in the viewer file's name, a data file's,
// the folders' and files', and a name that is refused: whatever any
// command prints, from a folder or from an image, shows them escaped.
TEST(HostileCd, NamesOfTerminalEscapesReachNoTerminalRawFromAnyCommand) {
  if (UNDER_WINE) GTEST_SKIP() << "the names hold bytes no Windows file name takes";
  const std::string title = "\x1b]0;owned\x07";
  const std::string clear = "\x1b[2J\x1b[H";
  test::TempDir root;
  CdDescription d;
  d.ViewerName = "v" + title + clear + ".exe";
  d.DataFileName = "D" + clear + "%u.DAT";
  d.Items = {root_item(1, "Kelvora"), folder_item(2, 1, "F" + clear),
             file_item(3, 2, "a\r" + title + "\x9D\x81.txt", "contents"),
             file_item(4, 2, "..\\" + clear + "x.txt", "refused"),
             file_item(5, 1, "b\x7F" + title + ".txt", "more")};
  WriterItem missing = file_item(6, 1, "m" + clear + ".txt");
  missing.DataFile = "M" + title + ".DAT";
  missing.Size = 4;
  d.Items.push_back(missing);
  write_cd(d, root / "cd");
  test::write_file(root / "cd.iso", lay_image(root / "cd", true, {}, 0, {}));
  const std::string out_dir = (root / ("out" + clear)).string();
  for (const char* cd : {"cd", "cd.iso"}) {
    const std::string path = (root / cd).string();
    const std::vector<std::vector<std::string>> commands = {
        {"info", path},
        {"list", path},
        {"list", "--json", path},
        // The parser's complaint repeats the argument (a name of the CD
        // given by a shell's *).
        {"info", path, (root / "cd" / d.ViewerName).string()},
        {"test", path},
        {"extract", path, "-q", "-d", out_dir},
        {"extract", path, "-q", "-d", out_dir,
         "Kelvora/F" + clear + "/a\r" + title + "\x9D\x81.txt"},
        // Says the refused names, then that the mount point is none (or
        // that FUSE is missing): no mount is made.
        {"mount", path, (root / ("none" + title)).string()},
    };
    for (const auto& args : commands) {
      SCOPED_TRACE(std::string(cd) + ": " + args[0]);
      const test::ToolRun r = test::run_tool(args, "", "timeout -s KILL 60 ");
      EXPECT_NE(r.code, 137);
      EXPECT_EQ(raw_control(r.out), "");
      EXPECT_EQ(raw_control(r.err), "");
      // The escapes are shown, as ls shows them (or as JSON writes them).
      const std::string shown = args[1] == "--json" ? "\\u001b" : "\\033";
      EXPECT_NE((r.out + r.err).find(shown), std::string::npos) << r.out << r.err;
    }
    fs::remove_all(out_dir);
  }
}

// list --json under code pages where a stored name does not convert: the
// JSON parses, and every name and path comes back to the stored bytes,
// converted or (where it does not convert) one character per byte as
// windows-1252 reads it.
TEST(HostileCd, ListJsonIsUtf8UnderEveryCodePageAndRoundTripsToTheStoredBytes) {
  if (UNDER_WINE) GTEST_SKIP() << "the code pages are named as iconv names them";
  const std::vector<std::string> names = {
      "plain.txt",    "caf\xC3\xA9.txt",      "bad\xFF\xFE.txt", "\x95\x5C.txt",
      "lead\x81.txt", "\x80\x81\x8D\x9D.txt", "\xE9t\xE9.txt",
  };
  test::TempDir root;
  CdDescription d;
  d.Items = {root_item(1, "Kelvora"), folder_item(2, 1, "d\xFF")};
  for (std::size_t i = 0; i < names.size(); ++i)
    d.Items.push_back(file_item(static_cast<std::uint32_t>(10 + i), 2, names[i], "x"));
  write_cd(d, root / "cd");
  // The stored bytes of each entry's name and path, in catalogue order, in
  // hexadecimal.
  std::string expected;
  const auto hex = [](const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
      char two[3];
      std::snprintf(two, sizeof two, "%02x", c);
      out += two;
    }
    return out;
  };
  for (const WriterItem& item : d.Items) {
    std::string path = item.Name;
    if (item.Id >= 10) path = "Kelvora/d\xFF/" + path;
    if (item.Id == 2) path = "Kelvora/" + path;
    expected += hex(item.Name) + " " + hex(path) + "\n";
  }
  test::write_file(root / "expected", expected);
  const std::string check = R"(
import json, sys
def stored(text, codepage):
    try:
        converted = text.encode(codepage)
        if converted.decode(codepage) == text: yield converted
    except (UnicodeError, LookupError): pass
    out = b''
    for c in text:
        try: out += c.encode('cp1252')
        except UnicodeError: out += bytes([ord(c)]) if ord(c) < 256 else b'?'
    yield out
def back(text, codepage):
    # A path: each name converted or carried on its own.
    import itertools
    pieces = [list(stored(p, codepage)) for p in text.split('/')]
    return [b'/'.join(c) for c in itertools.product(*pieces)]
data = json.loads(open(sys.argv[1], 'rb').read().decode('utf-8', 'strict'))
rows = [l.split(' ') for l in open(sys.argv[2]).read().split('\n') if l]
assert len(rows) == len(data['entries']), (len(rows), len(data['entries']))
for entry, (name, path) in zip(data['entries'], rows):
    assert bytes.fromhex(name) in stored(entry['name'], sys.argv[3]), (entry, name)
    assert bytes.fromhex(path) in back(entry['path'], sys.argv[3]), (entry, path)
print('round trip')
)";
  test::write_file(root / "check.py", check);
  for (const char* codepage : {"UTF-8", "SHIFT_JIS", "windows-1252"}) {
    SCOPED_TRACE(codepage);
    const test::ToolRun r =
        test::run_tool({"list", "--json", "--codepage", codepage, (root / "cd").string()}, "",
                       "timeout -s KILL 60 ");
    ASSERT_EQ(r.code, 0) << r.err;
    test::write_file(root / "list.json", r.out);
    const std::string python = "timeout -s KILL 60 python3 " + (root / "check.py").string() + " " +
                               (root / "list.json").string() + " " + (root / "expected").string() +
                               " " + codepage + " > " + (root / "checked").string() + " 2>&1";
    const int status = std::system(python.c_str());
    const auto said = test::read_file(root / "checked");
    EXPECT_EQ(status, 0) << std::string(said.begin(), said.end()) << r.out;
  }
}

}  // namespace
}  // namespace kelvora
