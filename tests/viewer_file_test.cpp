/*
 * Tests that viewer files written by write_cd load back intact, and that damaged ones are refused.
 * Most tests build a small CD, write it into a TempDir, call load_viewer_file, and then check the
 * decoded settings, the trailer, the regions and every message the MessageRecorder collected.
 * Helpers for paths and flag names are also checked here. The code page for paths is global state
 * set by set_name_code_page, so the test that changes it sets 1252 again when it is done.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "viewer/base/little_endian.h"
#include "tests/support/test_support.h"
#include "viewer/base/path_text.h"
#include "viewer/container/find_viewer.h"
#include "viewer/container/viewer_file.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

using test::bytes_of;
using test::MessageRecorder;
using test::TempDir;

// The stub "MZ-stub-bytes" is 13 bytes long, which is why later tests expect StubSize 13 and count
// offsets from 13. The two items, the root and a.txt, give ItemCount 2.
CdDescription small_cd() {
  CdDescription cd;
  cd.Stub = bytes_of("MZ-stub-bytes");
  cd.Items.push_back(test::root_item());
  cd.Items.push_back(test::file_item(2, 1, "a.txt", "alpha"));
  return cd;
}

// A CD folder is searched by content: only files that end in the trailer's
// magic count, whatever their names, and the data files, a file shorter
// than a trailer, a web page and sub-folders are passed over.
TEST(ViewerFile, TheViewerFileIsFoundByItsTrailerAlone) {
  TempDir dir;
  const WrittenCd written = write_cd(small_cd(), dir / "cd");
  // Four bytes that are the magic and nothing else: the file ends in the magic but is shorter than
  // a trailer, so it must not count as a viewer file.
  std::vector<std::uint8_t> magic_only(4);
  write_le32(magic_only.data(), TRAILER_MAGIC);
  test::write_file(dir / "cd" / "short.bin", magic_only);
  test::write_file(dir / "cd" / "kelvora-viewer.html", "<!DOCTYPE html>");
  std::filesystem::create_directories(dir / "cd" / "viewer.exe.d");
  EXPECT_EQ(find_viewer_files((dir / "cd").string()),
            std::vector<std::string>{written.ViewerPath.string()});
  EXPECT_TRUE(ends_in_trailer(written.ViewerPath.string()));
  EXPECT_FALSE(ends_in_trailer((dir / "cd" / "short.bin").string()));

  // A second copy under another name makes two, in name order.
  std::filesystem::copy_file(written.ViewerPath, dir / "cd" / "a-copy.exe");
  EXPECT_EQ(find_viewer_files((dir / "cd").string()),
            (std::vector<std::string>{(dir / "cd" / "a-copy.exe").string(),
                                      written.ViewerPath.string()}));
  // A folder that does not exist gives an empty list rather than an error.
  EXPECT_TRUE(find_viewer_files((dir / "nowhere").string()).empty());
}

TEST(ViewerFile, RoundTripsEverySettingsField) {
  TempDir dir;
  CdDescription cd = small_cd();
  VIEWER_SETTINGS& s = cd.Settings;
  // Values sit at awkward extremes to catch sign or width slips when the settings are written and
  // decoded. There are negative heights and offsets, 2000000000 near the top of a signed 32-bit
  // value, plus and minus 70000 beyond 16 bits, and a text with CRLF and the non-ASCII byte 0xE9.
  s.Flags = FLAG_TEXT | FLAG_TEXT_SHADOW | FLAG_LOGO_AT_XY | FLAG_NO_EXPORT;
  s.TextFlags = TEXT_CENTRED;
  s.BackColour = 0x00112233;
  s.LogoKeyColour = 0x00FF00FF;
  s.TextColour = 0x00ABCDEF;
  s.ShadowColour = 0x00010203;
  s.FontHeight = -24;
  s.ShadowX = -3;
  s.ShadowY = 4;
  s.TextX = -100;
  s.TextY = 2000000000;
  s.LogoX = 70000;
  s.LogoY = -70000;
  s.FontFile = "face.ttf";
  s.FontFace = "Face Name";
  s.BackgroundFile = "C:\\pics\\sun.bmp";
  s.LogoFile = "C:\\pics\\logo.jpg";
  s.ScreenText = "Line one\r\nLine \xE9 two";
  set_content_key(s, "content-key");
  const WrittenCd written = write_cd(cd, dir.path());

  MessageRecorder recorder;
  ViewerFile viewer;
  ASSERT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
  EXPECT_TRUE(recorder.Messages.empty());
  const VIEWER_SETTINGS& r = viewer.Settings;
  EXPECT_EQ(r.Flags, s.Flags);
  EXPECT_EQ(r.TextFlags, s.TextFlags);
  EXPECT_EQ(r.BackColour, s.BackColour);
  EXPECT_EQ(r.LogoKeyColour, s.LogoKeyColour);
  EXPECT_EQ(r.TextColour, s.TextColour);
  EXPECT_EQ(r.ShadowColour, s.ShadowColour);
  EXPECT_EQ(r.FontHeight, s.FontHeight);
  EXPECT_EQ(r.ShadowX, s.ShadowX);
  EXPECT_EQ(r.ShadowY, s.ShadowY);
  EXPECT_EQ(r.TextX, s.TextX);
  EXPECT_EQ(r.TextY, s.TextY);
  EXPECT_EQ(r.LogoX, s.LogoX);
  EXPECT_EQ(r.LogoY, s.LogoY);
  EXPECT_EQ(r.FontFile, s.FontFile);
  EXPECT_EQ(r.FontFace, s.FontFace);
  EXPECT_EQ(r.BackgroundFile, s.BackgroundFile);
  EXPECT_EQ(r.LogoFile, s.LogoFile);
  EXPECT_EQ(r.ScreenText, s.ScreenText);
  EXPECT_STREQ(r.content_key(), "content-key");
  // "face.ttf" is 8 characters, so byte 8 of the raw field must be its terminator.
  EXPECT_EQ(r.FontFileField[8], '\0');
  // No licence was given, so no licence text may be loaded.
  EXPECT_FALSE(viewer.LicenceText);
  EXPECT_EQ(viewer.Trailer.StubSize, 13u);
  EXPECT_EQ(viewer.Trailer.ItemCount, 2u);
  EXPECT_EQ(viewer.Trailer.TrailerMagic, TRAILER_MAGIC);
}

// The block is built by hand, with no writer involved. The string fields start at 60, 315, 570,
// 825 and 1080, each 255 bytes after the last, and the content key is at 3869.
TEST(ViewerFile, SettingsFieldsAreDecodedAtTheirOffsets) {
  std::vector<std::uint8_t> block(SETTINGS_BLOCK_SIZE, 0);
  write_le32(&block[0], 0x02000001);
  // 0xFFFFFFF0 read as a signed 32-bit value is -16.
  write_le32(&block[24], 0xFFFFFFF0);  // FontHeight -16
  write_le32(&block[48], 7);           // LogoY
  std::memcpy(&block[60], "f.ttf", 5);
  std::memcpy(&block[315], "Face", 4);
  std::memcpy(&block[570], "bg", 2);
  std::memcpy(&block[825], "lg", 2);
  std::memcpy(&block[1080], "text", 4);
  std::memcpy(&block[3869], "key", 3);
  // A field without terminator ends at its own last byte.
  std::memset(&block[825], 'L', 255);
  const VIEWER_SETTINGS s = decode_settings(
      std::span<const std::uint8_t, SETTINGS_BLOCK_SIZE>(block.data(), SETTINGS_BLOCK_SIZE));
  EXPECT_EQ(s.Flags, 0x02000001u);
  EXPECT_EQ(s.FontHeight, -16);
  EXPECT_EQ(s.LogoY, 7);
  EXPECT_EQ(s.FontFile, "f.ttf");
  EXPECT_EQ(s.FontFace, "Face");
  EXPECT_EQ(s.BackgroundFile, "bg");
  // The logo field spans 825 to 1079 and is filled with 'L' to its full width. Decoding must stop
  // after those 255 bytes and not run on into "text" at 1080.
  EXPECT_EQ(s.LogoFile, std::string(255, 'L'));
  EXPECT_EQ(s.ScreenText, "text");
  EXPECT_STREQ(s.content_key(), "key");
}

// The cases cover no optional parts, each part alone, all of them, and a licence with a logo.
TEST(ViewerFile, RegionsAreFoundAcrossFlagCombinations) {
  struct Case {
    bool licence, background, logo, font;
  } cases[] = {{false, false, false, false}, {true, false, false, false},
               {false, true, false, false},  {false, false, true, false},
               {false, false, false, true},  {true, true, true, true},
               {true, false, true, false}};
  for (const Case& c : cases) {
    TempDir dir;
    CdDescription cd = small_cd();
    if (c.licence) cd.Licence = "Licence text\r\nsecond line";
    if (c.background) cd.Background = test::pattern_bytes(3000, 1);
    if (c.logo) cd.Logo = test::pattern_bytes(200, 2);
    if (c.font) cd.Font = test::pattern_bytes(777, 3);
    const WrittenCd written = write_cd(cd, dir.path());
    MessageRecorder recorder;
    ViewerFile viewer;
    ASSERT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
    // The licence flag is expected to match whether a licence was supplied, and the licence text
    // must come back byte for byte.
    EXPECT_EQ((viewer.Settings.Flags & FLAG_LICENCE) != 0, c.licence);
    EXPECT_EQ(viewer.LicenceText.has_value(), c.licence);
    if (c.licence) {
      EXPECT_EQ(*viewer.LicenceText, *cd.Licence);
    }
    const struct {
      Region region;
      const std::vector<std::uint8_t>& bytes;
    } regions[] = {
        {Region::Background, cd.Background}, {Region::Logo, cd.Logo}, {Region::Font, cd.Font}};
    for (const auto& r : regions) {
      std::vector<std::uint8_t> read;
      ASSERT_TRUE(read_region(viewer, r.region, read));
      EXPECT_EQ(read, r.bytes) << region_name(r.region);
    }
    if (c.logo) {
      const auto out = dir / "logo.out";
      // Deciphering to a file must produce the same bytes the CD was given.
      EXPECT_EQ(decipher_region_to_file(viewer, Region::Logo, out.string()), RegionWrite::Written);
      EXPECT_EQ(test::read_file(out), cd.Logo);
    }
    EXPECT_TRUE(recorder.Messages.empty());
  }
}

// A start-up picture whose copy fails part way (the viewer file was cut
// short after it was read) is simply not drawn: start-up goes on, so no box
// may say that it aborts.
TEST(ViewerFile, APictureCopyThatFailsShowsNoBoxOfItsOwn) {
  TempDir dir;
  CdDescription cd = small_cd();
  cd.Logo = test::pattern_bytes(5000, 6);
  const WrittenCd written = write_cd(cd, dir.path());
  MessageRecorder recorder;
  ViewerFile viewer;
  ASSERT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
  // The file is cut to 100 bytes into the logo, so 4900 of its 5000 bytes are missing when the
  // copy runs.
  const RegionSpan logo = region_span(viewer.Trailer, Region::Logo);
  std::filesystem::resize_file(written.ViewerPath, logo.Offset + 100);
  EXPECT_EQ(decipher_region_to_file(viewer, Region::Logo, (dir / "logo.out").string()),
            RegionWrite::Failed);
  // The copy reports Failed, yet no message at all may be recorded.
  EXPECT_EQ(recorder.lines(), std::vector<std::string>{});
}

TEST(ViewerFile, UnusedRegionsStillCountTowardsLaterOffsets) {
  // A logo but no background: the background's bytes are still skipped.
  TempDir dir;
  CdDescription cd = small_cd();
  // AutoFlags off keeps Settings.Flags exactly as set, so only the logo flag is on even though
  // background bytes are present.
  cd.AutoFlags = false;
  cd.Background = test::pattern_bytes(999, 4);
  cd.Logo = test::pattern_bytes(50, 5);
  cd.Settings.Flags = FLAG_LOGO;
  const WrittenCd written = write_cd(cd, dir.path());
  ViewerFile viewer;
  ASSERT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
  std::vector<std::uint8_t> logo;
  ASSERT_TRUE(read_region(viewer, Region::Logo, logo));
  EXPECT_EQ(logo, cd.Logo);
  const RegionSpan span = region_span(viewer.Trailer, Region::Logo);
  // The logo starts after 13 stub bytes, the catalogue, a 4636-byte block and all 999 background
  // bytes, even though the background flag is clear.
  EXPECT_EQ(span.Offset, 13u + viewer.Trailer.CatalogueSize + 4636u + 999u);
}

TEST(ViewerFile, UnusedRegionsAreNotCheckedEvenWhenTheirSizesAreWrong) {
  TempDir dir;
  const WrittenCd written = write_cd(small_cd(), dir.path());
  auto bytes = test::read_file(written.ViewerPath);
  // Trailer fields are read from the end of the file: BackgroundSize at +20 and FontSize at +28.
  const std::size_t trailer = bytes.size() - TRAILER_SIZE;
  write_le32(&bytes[trailer + 20], 0xFFFFFFFF);  // BackgroundSize, flag clear
  write_le32(&bytes[trailer + 28], 0x7FFFFFFF);  // FontSize, flag clear
  test::write_file(written.ViewerPath, bytes);
  MessageRecorder recorder;
  ViewerFile viewer;
  // Neither flag is set by small_cd's settings, so these impossible sizes must be ignored. Loading
  // succeeds with no message.
  EXPECT_TRUE(load_viewer_file(written.ViewerPath.string(), viewer));
  EXPECT_TRUE(recorder.Messages.empty());
}

// Damaged viewer files: each is refused with its message before anything
// past the file is read (the sanitizer build proves the second half).
TEST(ViewerFile, DamagedFilesAreRefusedWithTheirMessage) {
  const std::string corrupt = "Error: (53673224)|Corrupt! - re-build your Kelvora.";
  auto past = [](const char* region) {
    return std::string("Error: (53673225)|Corrupt! - the ") + region +
           " region runs past the end of the viewer file.";
  };
  struct Case {
    const char* name;
    std::function<void(std::vector<std::uint8_t>&)> damage;
    std::string message;
  };
  // Builds a damage step that overwrites one 32-bit trailer field, counted from the start of the
  // trailer at the file's end. For example, 36 is the magic and 4 is the catalogue size.
  auto patch = [](std::size_t field, std::uint32_t value) {
    return [=](std::vector<std::uint8_t>& b) {
      write_le32(&b[b.size() - TRAILER_SIZE + field], value);
    };
  };
  const Case cases[] = {
      {"wrong magic", [](auto& b) { b.back() = 0x01; }, corrupt},
      {"magic one off", patch(36, TRAILER_MAGIC + 1), corrupt},
      {"shorter than a trailer", [](auto& b) { b.resize(39); }, corrupt},
      {"empty", [](auto& b) { b.clear(); }, corrupt},
      {"catalogue past the end", patch(4, 0x00100000), past("catalogue")},
      {"stub past the end", patch(0, 0x7FFFFFFF), past("catalogue")},
      {"sizes overflow 32 bits",
       [](auto& b) {
         // A stub size of 0xFFFFFFF0 plus a catalogue of 0x20 is 0x100000010, which wraps to 0x10
         // in 32 bits. The expected catalogue error means the sum must not be allowed to wrap into
         // a small, plausible offset.
         write_le32(&b[b.size() - 40 + 0], 0xFFFFFFF0);
         write_le32(&b[b.size() - 40 + 4], 0x00000020);
       },
       past("catalogue")},
      {"settings past the end", patch(12, 0x00010000), past("settings")},
      {"background past the end",
       [](auto& b) {
         // The fixture sets the background flag; this makes it too long.
         write_le32(&b[b.size() - 40 + 20], 0xFFFFFF00);
       },
       past("background picture")},
  };
  for (const Case& c : cases) {
    TempDir dir;
    CdDescription cd = small_cd();
    cd.AutoFlags = false;
    // The background flag and 10 background bytes give the last case a used region whose size it
    // can make too long.
    cd.Settings.Flags = FLAG_BACKGROUND;
    cd.Background = test::pattern_bytes(10, 1);
    const WrittenCd written = write_cd(cd, dir.path());
    auto bytes = test::read_file(written.ViewerPath);
    c.damage(bytes);
    test::write_file(written.ViewerPath, bytes);
    MessageRecorder recorder;
    ViewerFile viewer;
    EXPECT_FALSE(load_viewer_file(written.ViewerPath.string(), viewer)) << c.name;
    // Each damaged file must give exactly one line, the one listed for its case.
    EXPECT_EQ(recorder.lines(), std::vector<std::string>{c.message}) << c.name;
  }
}

TEST(ViewerFile, AMissingFileCannotBeOpened) {
  TempDir dir;
  MessageRecorder recorder;
  ViewerFile viewer;
  // A missing file fails with a single Error-kind message, not a warning.
  EXPECT_FALSE(load_viewer_file((dir / "nothing.exe").string(), viewer));
  EXPECT_EQ(
      recorder.lines(),
      std::vector<std::string>{"Error: (522523)|Cannot open viewer file for reading. Aborting."});
  EXPECT_EQ(recorder.Messages[0].Kind, MessageKind::Error);
}

// path_file_part gives no value when the path has no backslash, and an empty part when the path
// ends in one. path_strip_file drops the last backslash and everything after it, and leaves a path
// with no backslash unchanged.
TEST(PathHelpers, FilePartAndStrip) {
  struct Case {
    std::string path;
    std::optional<std::string> file_part;
    std::string stripped;
  } cases[] = {
      {"C:\\pics\\sun.bmp", "sun.bmp", "C:\\pics"},
      {"C:\\dir\\", "", "C:\\dir"},
      {"\\a", "a", ""},
      {"sun.bmp", std::nullopt, "sun.bmp"},
      {"", std::nullopt, ""},
      {"a\\b\\c", "c", "a\\b"},
  };
  for (const Case& c : cases) {
    const auto part = path_file_part(c.path);
    EXPECT_EQ(part.has_value(), c.file_part.has_value()) << c.path;
    if (part && c.file_part) {
      EXPECT_EQ(std::string(*part), *c.file_part);
    }
    std::string path = c.path;
    path_strip_file(path);
    EXPECT_EQ(path, c.stripped) << c.path;
  }
}

TEST(PathHelpers, SecondBytesOfDoubleByteCharactersAreNoSeparators) {
  // "\x95\x5C" is one kanji in code page 932; in 1252 it is two characters,
  // the second a backslash.
  const struct {
    unsigned code_page;
    std::string path;
    std::optional<std::string> file_part;
    std::vector<std::string> pieces;
  } cases[] = {
      {932, "C:\\\x95\x5C\\\x95\x5C.bmp", "\x95\x5C.bmp", {"C:", "\x95\x5C", "\x95\x5C.bmp"}},
      {932, "\x95\x5C", std::nullopt, {"\x95\x5C"}},
      {936, "a\\\x81\x5C", "\x81\x5C", {"a", "\x81\x5C"}},
      {1252, "C:\\\x95\x5C.bmp", ".bmp", {"C:", "\x95", ".bmp"}},
      {932, "\x95", std::nullopt, {"\x95"}},  // a lead byte at the end stays one byte
  };
  for (const auto& c : cases) {
    // The code page decides which bytes are lead bytes. A backslash byte that follows a lead byte
    // belongs to the character and does not split the path.
    set_name_code_page(c.code_page);
    const auto part = path_file_part(c.path);
    EXPECT_EQ(part ? std::optional<std::string>(std::string(*part)) : std::nullopt, c.file_part)
        << c.code_page << " " << c.path;
    EXPECT_EQ(split_path(c.path), c.pieces) << c.code_page << " " << c.path;
  }
  // The code page stays set after the loop, so it is put back to 1252 for whatever runs next.
  set_name_code_page(1252);
}

TEST(FlagNames, NameEverySetBit) {
  // The names come back in flag_names' own order, not in the order the bits were combined in the
  // call.
  EXPECT_EQ(flag_names(FLAG_PASSWORD | FLAG_LICENCE | FLAG_BACKGROUND),
            (std::vector<std::string>{"background", "password", "licence"}));
  // A bit with no name is reported by its hex value.
  EXPECT_EQ(flag_names(0x00000008), std::vector<std::string>{"bit-0x00000008"});
  EXPECT_EQ(text_flag_names(TEXT_CUSTOM_FONT | TEXT_TOP),
            (std::vector<std::string>{"text-top", "custom-font"}));
}

}  // namespace
}  // namespace kelvora
