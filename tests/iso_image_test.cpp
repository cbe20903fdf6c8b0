// The ISO 9660 reader: images made by xorriso and genisoimage with every mix
// of Joliet and Rock Ridge read back file for file, and hand-laid hostile
// images refused with their reason or read safely.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/support/iso_bytes.h"
#include "tests/support/test_support.h"
#include "viewer/container/iso_image.h"

namespace kelvora {
namespace {

namespace fs = std::filesystem;
using test::Bytes;
using test::iso_dot;
using test::iso_dotdot;
using test::iso_name;
using test::iso_record;
using test::iso_ucs2;
using test::IsoBytes;
using test::TempDir;
using test::operator+;

// Returns exactly entry.Length bytes read from the range's start in the file that open_entry hands
// back. A failed open records a failure and yields an empty string, so a caller's map comparison
// then shows which entry broke.
std::string contents_of(const IsoImage& image, const IsoEntry& entry) {
  std::string why;
  FileRange range = image.open_entry(entry, &why);
  EXPECT_TRUE(range) << entry.Name << ": " << why;
  if (!range) return {};
  std::string bytes(static_cast<std::size_t>(entry.Length), '\0');
  EXPECT_TRUE(seek_to(range.File.get(), range.Start));
  EXPECT_EQ(std::fread(bytes.data(), 1, bytes.size(), range.File.get()), bytes.size());
  return bytes;
}

// Every regular file of the image as path -> contents, read through list
// and open_entry.
void files_of(const IsoImage& image, const std::string& folder,
              std::map<std::string, std::string>& files, int depth = 0) {
  // ASSERT in a void function returns only from this call. The cap of 40 levels stops a folder
  // that leads back to itself from recursing without end.
  ASSERT_LT(depth, 40);
  std::string why;
  const auto entries = image.list(folder, &why);
  ASSERT_TRUE(entries) << folder << ": " << why;
  for (const IsoEntry& e : *entries) {
    // The root is listed under the empty folder, so top-level paths carry no leading slash and
    // match the relative keys that files_below builds.
    const std::string path = folder.empty() ? e.Name : folder + "/" + e.Name;
    // Entries that are neither Directory nor File are left out of the map.
    if (e.Kind == IsoKind::Directory)
      files_of(image, path, files, depth + 1);
    else if (e.Kind == IsoKind::File)
      files[path] = contents_of(image, e);
  }
}

// Keys are generic relative paths with forward slashes, so they compare equal to the paths
// files_of joins with "/".
std::map<std::string, std::string> files_below(const fs::path& root) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(root))
    if (entry.is_regular_file()) {
      const auto bytes = test::read_file(entry.path());
      files[fs::relative(entry.path(), root).generic_string()] =
          std::string(bytes.begin(), bytes.end());
    }
  return files;
}

// Drops the paths and keeps every file's bytes, duplicates included. This compares images whose
// primary names are shortened and so no longer match the source names.
std::multiset<std::string> contents(const std::map<std::string, std::string>& files) {
  std::multiset<std::string> all;
  for (const auto& [path, bytes] : files) all.insert(bytes);
  return all;
}

// The shell's command -v exits with 0 only when the program is found on the PATH.
bool have(const char* program) {
  return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(IsoImage, ReadsImagesOfXorrisoAndGenisoimageWithEveryMixOfNames) {
#if defined(_WIN32)
  GTEST_SKIP() << "the images are made by Linux programs";
#else
  // A missing tool fails the test rather than skipping it, so a machine without the tools cannot
  // pass it unseen.
  for (const char* program : {"xorriso", "genisoimage"})
    if (!have(program))
      GTEST_FAIL() << program << " is not installed (apt install " << program << ")";
  TempDir dir;
  const fs::path src = dir / "src";
  test::write_file(src / "viewer.exe", "viewer");
  // 3 * 1048576 + 17 = 3145745 bytes, which is 1536 full 2048-byte sectors plus 17 bytes. The file
  // spans many sectors and ends inside one.
  test::write_file(src / "KELVORA1.DAT", test::pattern_bytes(3 * 1048576 + 17, 3));
  test::write_file(src / "empty.txt", "");
  // The UTF-8 "é" and the length of over forty letters do not fit primary names. Only Joliet with
  // -joliet-long or Rock Ridge can bring this name back whole.
  test::write_file(src / "Caf\xC3\xA9 with a rather long name of forty-odd letters.txt", "coffee");
  test::write_file(src / "Docs" / "Deep" / "deep.txt", "deep");
  test::write_file(src / "Docs" / "notes.txt", "notes");
  const auto expected = files_below(src);

  // Each command is paired with the naming that iso.names() must report for the image it makes.
  const struct {
    std::string command;  // the image's path and the source follow
    IsoNames names;
  } cases[] = {
      {"xorriso -as mkisofs -quiet -J -joliet-long -r", IsoNames::RockRidge},
      {"xorriso -as mkisofs -quiet -r", IsoNames::RockRidge},
      // xorriso writes Rock Ridge unless told not to.
      {"xorriso -as mkisofs -quiet -J -joliet-long --norock", IsoNames::Joliet},
      {"xorriso -as mkisofs -quiet --norock", IsoNames::Primary},
      {"genisoimage -quiet -input-charset utf-8 -J -joliet-long -R", IsoNames::RockRidge},
      {"genisoimage -quiet -input-charset utf-8 -R", IsoNames::RockRidge},
      {"genisoimage -quiet -input-charset utf-8 -J -joliet-long", IsoNames::Joliet},
      {"genisoimage -quiet -input-charset utf-8", IsoNames::Primary},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command);
    const fs::path image = dir / "cd.iso";
    // Every case writes to the same path, so the old image is removed first; a failed command
    // cannot leave the previous case's image to be read.
    fs::remove(image);
    // The image path and the source path are wrapped in single quotes for the shell; the command's
    // exit status must be 0.
    ASSERT_EQ(std::system((c.command + " -o '" + image.string() + "' '" + src.string() +
                           "' >/dev/null 2>&1")
                              .c_str()),
              0);
    IsoImage iso;
    ASSERT_EQ(iso.load(image.string()), "");
    EXPECT_EQ(iso.names(), c.names);
    std::map<std::string, std::string> read;
    files_of(iso, "", read);
    // Primary names are cut to the image's rules: the contents must all be
    // there; with Joliet or Rock Ridge the names too.
    if (c.names == IsoNames::Primary)
      EXPECT_EQ(contents(read), contents(expected));
    else
      EXPECT_EQ(read, expected);
    // Found as the engine looks data files up: either separator, any case.
    EXPECT_TRUE(iso.open("kelvora1.dat"));
    std::string why;
    // The backslash splits the path like a slash. The ".." is refused even though this path would
    // land back inside the image.
    EXPECT_FALSE(iso.open("Docs\\..\\KELVORA1.DAT", &why));
    EXPECT_EQ(why, "the path leaves the image");
  }
#endif
}

TEST(IsoImage, DeepFoldersMovedByRockRidgeAreReadWhereTheyBelong) {
#if defined(_WIN32)
  GTEST_SKIP() << "the images are made by Linux programs";
#else
  if (!have("genisoimage")) GTEST_FAIL() << "genisoimage is not installed";
  TempDir dir;
  fs::path deep = dir / "src";
  // Ten nested folders put bottom.txt below the depth at which genisoimage relocates folders.
  for (int i = 1; i <= 10; ++i) deep /= "level" + std::to_string(i);
  test::write_file(deep / "bottom.txt", "bottom");
  const fs::path image = dir / "deep.iso";
  // Rock Ridge without -D moves folders below level 8 to rr_moved.
  ASSERT_EQ(std::system(("genisoimage -quiet -R -o '" + image.string() + "' '" +
                         (dir / "src").string() + "' >/dev/null 2>&1")
                            .c_str()),
            0);
  IsoImage iso;
  ASSERT_EQ(iso.load(image.string()), "");
  std::map<std::string, std::string> read;
  files_of(iso, "", read);
  // Full paths are compared, so the relocated folders must be listed at their first place in the
  // tree, not under rr_moved.
  EXPECT_EQ(read, files_below(dir / "src"));
#endif
}

// A root with a file at sector 30, in each naming.
struct Laid {
  // Each Laid owns its own temporary folder, so the cases in a loop never share a file.
  TempDir dir;
  // The image is 40 sectors long. The hostile cases rely on this: a 4096-byte extent at sector 39
  // reaches past the end.
  IsoBytes iso{40};
  // Writes the bytes laid so far, so it is called after every put, directory and text.
  fs::path write() {
    test::write_file(dir / "laid.iso", iso.bytes());
    return dir / "laid.iso";
  }
};

TEST(IsoImage, NamesComeFromRockRidgeThenJolietThenThePrimaryTree) {
  struct Case {
    const char* what;
    bool joliet, rock_ridge;
    IsoNames names;
    std::string name;
  } cases[] = {
      {"primary", false, false, IsoNames::Primary, "README"},
      {"joliet", true, false, IsoNames::Joliet, "Read me \xC3\xA9.txt"},
      {"rock ridge", true, true, IsoNames::RockRidge, "read me (rr).txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Laid l;
    // The SP entry goes only on the root's dot record; without it the NM entry on README is not
    // read as a Rock Ridge name.
    const Bytes sp = c.rock_ridge ? test::rr_sp() : Bytes{};
    l.iso.primary(20, 2048);
    // Both trees point the file at sector 30 with length 5, so each naming must read the same
    // "hello".
    l.iso.directory(20,
                    {iso_record(20, 2048, 2, iso_dot(), sp), iso_record(20, 2048, 2, iso_dotdot()),
                     iso_record(30, 5, 0, iso_name("README.;1"),
                                c.rock_ridge ? test::rr_nm("read me (rr).txt") : Bytes{})});
    // The Joliet root sits at sector 21 and gives a UCS-2 name with "é" that must come back as
    // UTF-8.
    if (c.joliet) {
      l.iso.joliet(21, 2048);
      l.iso.directory(21,
                      {iso_record(21, 2048, 2, iso_dot()), iso_record(21, 2048, 2, iso_dotdot()),
                       iso_record(30, 5, 0, iso_ucs2(u"Read me \u00e9.txt;1"))});
    }
    l.iso.text(30, "hello");
    IsoImage image;
    ASSERT_EQ(image.load(l.write().string()), "");
    // The third case lays Joliet too, so the Rock Ridge name must win over it.
    EXPECT_EQ(image.names(), c.names);
    const auto entries = image.list("");
    ASSERT_TRUE(entries);
    ASSERT_EQ(entries->size(), 1u);
    EXPECT_EQ((*entries)[0].Name, c.name);
    EXPECT_EQ(contents_of(image, (*entries)[0]), "hello");
  }
}

TEST(IsoImage, HostileImagesAreRefusedWithTheirReasonNeverFollowed) {
  // Only the lambda that needs the SP entry captures it, by value.
  const Bytes rr_root = test::rr_sp();
  struct Case {
    const char* what;
    std::function<void(IsoBytes&)> lay;
    std::string load_error;  // what load says, or empty
    std::string path;        // then: what opening path says
    std::string open_error;
  } cases[] = {
      {"not an image", [](IsoBytes&) {}, "it is not an ISO 9660 image", "", ""},
      {"UDF only",
       [](IsoBytes& b) {
         // These are UDF identifiers at sectors 16 to 18 with no primary descriptor; the +1 skips
         // each descriptor's type byte.
         b.put(16 * 2048 + 1, iso_name("BEA01"));
         b.put(17 * 2048 + 1, iso_name("NSR02"));
         b.put(18 * 2048 + 1, iso_name("TEA01"));
       },
       "it holds a UDF file system only", "", ""},
      {"blocks of 512 bytes", [](IsoBytes& b) { b.primary(20, 2048, 512); },
       "its logical blocks are 512 bytes long", "", ""},
      {"a huge root", [](IsoBytes& b) { b.primary(20, 0x7FFFFFFF); },
       "a directory of the image is larger than 32 MiB", "", ""},
      {"a root past the end", [](IsoBytes& b) { b.primary(39, 4096); },
       "a directory of the image reaches past its end", "", ""},
      {"a damaged record",
       [](IsoBytes& b) {
         b.primary(20, 2048);
         // The root's first record has a length byte of 20 and zeros after it, shorter than the
         // fixed part of a directory record.
         b.put(20 * 2048, Bytes{20});
       },
       "a directory record of the image is damaged", "", ""},
      {"a record longer than its directory",
       [](IsoBytes& b) {
         // The root is 50 bytes long, but the dot record alone is 34 bytes. The second record
         // cannot fit in the 16 bytes left.
         b.primary(20, 50);
         b.directory(20, {iso_record(20, 50, 2, iso_dot()), iso_record(30, 1, 0, iso_name("A"))});
       },
       "a directory record of the image is damaged", "", ""},
      {"a folder that is its own parent",
       [](IsoBytes& b) {
         b.primary(20, 2048);
         // LOOP points back at sector 20, the root itself. Opening LOOP/LOOP/x must report the
         // loop instead of descending again.
         b.directory(
             20, {iso_record(20, 2048, 2, iso_dot()), iso_record(20, 2048, 2, iso_name("LOOP"))});
       },
       "", "LOOP/LOOP/x", "the image's folders form a loop at LOOP"},
      {"a file past the end",
       [](IsoBytes& b) {
         b.primary(20, 2048);
         // 4096 bytes from sector 39 need sectors 39 and 40, one past the 40-sector image.
         b.directory(
             20, {iso_record(20, 2048, 2, iso_dot()), iso_record(39, 4096, 0, iso_name("FAR"))});
       },
       "", "FAR", "FAR: it reaches past the end of the image"},
      {"a file in several extents",
       [](IsoBytes& b) {
         b.primary(20, 2048);
         // Flag 0x80 says the record goes on in the next record of the same name, here a second
         // extent at sector 31.
         b.directory(
             20, {iso_record(20, 2048, 2, iso_dot()), iso_record(30, 2048, 0x80, iso_name("BIG")),
                  iso_record(31, 10, 0, iso_name("BIG"))});
       },
       "", "BIG", "BIG: it is recorded in several extents"},
      {"a name with a slash (Joliet)",
       [](IsoBytes& b) {
         b.primary(20, 2048);
         b.joliet(21, 2048);
         // A Joliet name holding "\" and "/" must not be split into a path. Looking up "etc" must
         // find nothing.
         b.directory(
             21, {iso_record(21, 2048, 2, iso_dot()), iso_record(30, 4, 0, iso_ucs2(u"..\\/etc"))});
       },
       "", "etc", "the image has no file etc"},
      {"a Rock Ridge name of ..",
       [rr_root](IsoBytes& b) {
         b.primary(20, 2048);
         // A Rock Ridge name of ".." is not taken as a name. It also hides the primary name UP, so
         // neither name reaches sector 22.
         b.directory(20, {iso_record(20, 2048, 2, iso_dot(), rr_root),
                          iso_record(22, 2048, 2, iso_name("UP"), test::rr_nm(".."))});
       },
       "", "UP", "the image has no file UP"},
      {"a path climbing out", [](IsoBytes& b) { b.primary(20, 2048); }, "", "../x",
       "the path leaves the image"},
      {"a folder that is a file",
       [](IsoBytes& b) {
         b.primary(20, 2048);
         b.directory(20, {iso_record(20, 2048, 2, iso_dot()), iso_record(30, 2, 0, iso_name("F"))});
       },
       "", "F/x", "the image has no folder F"},
      {"a folder opened as a file",
       [](IsoBytes& b) {
         b.primary(20, 2048);
         // D carries flag 2, a directory at zeroed sector 22, so open must refuse it as a file.
         b.directory(20,
                     {iso_record(20, 2048, 2, iso_dot()), iso_record(22, 2048, 2, iso_name("D"))});
       },
       "", "D", "D is not a regular file of the image"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Laid l;
    c.lay(l.iso);
    IsoImage image;
    const std::string loaded = image.load(l.write().string());
    // The reason only has to contain the expected words; later cases do not reach open once load
    // has failed.
    if (!c.load_error.empty()) {
      EXPECT_NE(loaded.find(c.load_error), std::string::npos) << loaded;
      continue;
    }
    ASSERT_EQ(loaded, "");
    std::string why;
    EXPECT_FALSE(image.open(c.path, &why));
    EXPECT_NE(why.find(c.open_error), std::string::npos) << why;
  }
}

TEST(IsoImage, FilesSharingBytesAreEachReadWhole) {
  Laid l;
  l.iso.primary(20, 2048);
  // A and B share sector 30 with lengths 5 and 3, and ROOT is a file over the root directory's own
  // first 34 bytes. Overlapping extents are read, not refused.
  l.iso.directory(20,
                  {iso_record(20, 2048, 2, iso_dot()), iso_record(30, 5, 0, iso_name("A")),
                   iso_record(30, 3, 0, iso_name("B")), iso_record(20, 34, 0, iso_name("ROOT"))});
  l.iso.text(30, "hello");
  IsoImage image;
  ASSERT_EQ(image.load(l.write().string()), "");
  const auto entries = image.list("");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ(contents_of(image, (*entries)[0]), "hello");
  EXPECT_EQ(contents_of(image, (*entries)[1]), "hel");
  // ROOT's 34 bytes are the root's dot record itself.
  EXPECT_EQ(contents_of(image, (*entries)[2]).size(), 34u);
}

TEST(IsoImage, RockRidgeNamesAreBoundedAndEachContinuationAreaReadOncePerRecord) {
  // Seven 250-letter pieces make 1750 letters, longer than a name may be.
  const std::string piece(250, 'n');
  // Seven pieces that go on (flag 1), then a way back to the same area.
  Bytes seven;
  // rr_nm's second argument is the flag that says the name goes on in the next NM entry.
  for (int i = 0; i < 7; ++i) seven = seven + test::rr_nm(piece, 1);
  struct Case {
    const char* what;
    std::map<std::uint32_t, Bytes> areas;  // sector -> area laid there
    std::vector<Bytes> system_use;         // of each record, named R0, R1, ...
    std::vector<std::string> names;        // as listed
  } cases[] = {
      {"an area that points at itself",
       {{25, test::rr_nm("ab", 1) + test::rr_ce(25, 0, 40)}},
       {test::rr_ce(25, 0, 40)},
       {"ab"}},
      {"two areas that point at each other",
       {{25, test::rr_nm("ab", 1) + test::rr_ce(26, 0, 40)},
        {26, test::rr_nm("cd", 1) + test::rr_ce(25, 0, 40)}},
       {test::rr_ce(25, 0, 40)},
       {"abcd"}},
      {"one area shared by several records",
       {{25, test::rr_nm("shared")}},
       {test::rr_ce(25, 0, 11), test::rr_ce(25, 0, 11), test::rr_nm("own")},
       {"shared", "shared", "own"}},
      {"a name longer than any file system takes keeps the primary name",
       {{25, seven + test::rr_ce(25, 0, static_cast<std::uint32_t>(seven.size() + 28))}},
       {test::rr_ce(25, 0, static_cast<std::uint32_t>(seven.size() + 28)), test::rr_nm("next")},
       {"R0", "next"}},
      {"a name of the longest length is kept",
       {{25, test::rr_nm(std::string(200, 'a'), 1) + test::rr_nm(std::string(55, 'b'))}},
       {test::rr_ce(25, 0, 205 + 60)},
       {std::string(200, 'a') + std::string(55, 'b')}},
      {"a chain of distinct areas ends after a few hops",
       [] {
         std::map<std::uint32_t, Bytes> chain;
         for (std::uint32_t s = 25; s < 39; ++s)
           chain[s] = test::rr_nm("x", 1) + test::rr_ce(s + 1, 0, 34);
         return chain;
       }(),
       {test::rr_ce(25, 0, 34)},
       {"xxxxxxxx"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Laid l;
    l.iso.primary(20, 2048);
    for (const auto& [sector, area] : c.areas) l.iso.put(sector * 2048, area);
    // The SP on the dot record turns Rock Ridge on for every record after it.
    std::vector<Bytes> records{iso_record(20, 2048, 2, iso_dot(), test::rr_sp())};
    for (std::size_t i = 0; i < c.system_use.size(); ++i)
      records.push_back(iso_record(30, 1, 0, iso_name(std::string{'R', static_cast<char>('0' + i)}),
                                   c.system_use[i]));
    l.iso.directory(20, records);
    IsoImage image;
    ASSERT_EQ(image.load(l.write().string()), "");
    const auto entries = image.list("");
    ASSERT_TRUE(entries);
    std::vector<std::string> names;
    for (const IsoEntry& e : *entries) names.push_back(e.Name);
    EXPECT_EQ(names, c.names);
  }
}

// A directory is parsed once however often its files are looked up, and
// the lookup is by index: a large root read for each of many lookups
// would take minutes.
TEST(IsoImage, ALargeDirectoryIsReadOnceForManyLookups) {
  // 4,096 sectors (8 MiB) of 60 shortest records, and two files named after them.
  constexpr std::uint32_t SECTORS = 4096;
  // The root takes sectors 20 to 4115, and the two files take the two sectors after it.
  IsoBytes iso(20 + SECTORS + 2);
  iso.primary(20, SECTORS * 2048);
  Bytes sector;
  // Each filler record is 34 bytes, so 60 of them fill 2040 of a sector's 2048 bytes.
  for (int i = 0; i < 60; ++i) sector = sector + iso_record(20 + SECTORS, 1, 0, iso_name("J"));
  for (std::uint32_t s = 0; s < SECTORS; ++s) iso.put((20 + s) * 2048, sector);
  // Overwrites the start of the root's first sector with its dot record and the two named files,
  // ahead of the filler.
  iso.put(20 * 2048, iso_record(20, SECTORS * 2048, 2, iso_dot()) +
                         iso_record(20 + SECTORS, 1, 0, iso_name("A.DAT;1")) +
                         iso_record(21 + SECTORS, 1, 0, iso_name("B.DAT;1")));
  iso.text(20 + SECTORS, "a");
  iso.text(21 + SECTORS, "b");
  TempDir dir;
  test::write_file(dir / "big.iso", iso.bytes());
  IsoImage image;
  ASSERT_EQ(image.load((dir / "big.iso").string()), "");
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 2000; ++i) {
    // The two names alternate and differ in case from the stored A.DAT and B.DAT. Each lookup must
    // resolve through the directory parsed once at load or first use.
    const FileRange range = image.open(i % 2 ? "b.dat" : "A.DAT");
    ASSERT_TRUE(range);
    // Odd rounds open b.dat at sector 4117 = 20 + 4096 + 1, so Start is 4117 * 2048; even rounds
    // open A.DAT one sector earlier.
    ASSERT_EQ(range.Start, (20u + SECTORS + (i % 2)) * 2048);
  }
  // A guard, not a benchmark: one read of the root per lookup took 0.2 s.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
}

}  // namespace
}  // namespace kelvora
