// ddrescue's mapfile read strictly: real maps accepted with their holes,
// anything that is not one refused with the line and the reason; and the
// ranges the holes are kept in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "viewer/base/file_system.h"
#include "viewer/container/rescue_map.h"
#include "viewer/extract/damaged_read.h"

namespace kelvora {
namespace {

const char* const HEADER =
    "# Mapfile. Created by GNU ddrescue version 1.27\n"
    "# Command line: ddrescue -b 2048 /dev/sr0 disc.iso disc.map\n"
    "# current_pos  current_status  current_pass\n"
    "0x00010000     +               1\n"
    "#      pos        size  status\n";

// Blocks marked -, /, * and ? are holes, and only + is finished. The extent is the end of the last
// block, 0x12800 + 0xD800 = 0x20000, and the last line's \r\n is accepted.
TEST(RescueMap, EveryAreaNotFinishedIsAHole) {
  RescueMap map;
  const std::string text = std::string(HEADER) +
                           "0x00000000  0x00010000  +\n"
                           "0x00010000  0x00000800  -\n"
                           "0x00010800  0x00000800  /\n"
                           "0x00011000  0x00001000  +\n"
                           "0x00012000  0x00000800  *\n"
                           "0x00012800  0x0000D800  ?\r\n";
  ASSERT_EQ(parse_rescue_map(text, map), "");
  EXPECT_EQ(map.Extent, 0x20000u);
  // Neighbouring holes of any status are one.
  EXPECT_EQ(map.Holes, (ByteRanges{{0x10000, 0x11000}, {0x12000, 0x20000}}));
  // rescue_map_mismatch gives no reason only for an image as long as the extent; one sector more
  // or less gives one.
  EXPECT_EQ(rescue_map_mismatch(map, 0x20000), "");
  EXPECT_NE(rescue_map_mismatch(map, 0x20800), "");
  EXPECT_NE(rescue_map_mismatch(map, 0x1F800), "");
}

TEST(RescueMap, OlderMapsWithoutThePassAndDecimalNumbersRead) {
  RescueMap map;
  // The status line has no pass and the numbers are decimal. Blocks 0 to 4096 are finished and
  // 4096 to 6144 bad, so the one hole is that range and the extent is 6144.
  ASSERT_EQ(parse_rescue_map("0 +\n0 4096 +\n4096 2048 -\n", map), "");
  EXPECT_EQ(map.Extent, 6144u);
  EXPECT_EQ(map.Holes, (ByteRanges{{4096, 6144}}));
}

TEST(RescueMap, AnythingElseIsRefusedWithItsLine) {
  struct Case {
    const char* blocks;
    const char* reason;
  } cases[] = {
      {"", "lists no blocks"},
      {"0x0000  0x0800  +\n0x1000  0x0800  +\n", "line 7: a gap before the block"},
      {"0x0000  0x1000  +\n0x0800  0x0800  +\n", "line 7: the block overlaps"},
      {"0x0800  0x0800  +\n", "line 6: a gap before the block"},
      {"0x0000  0x0000  +\n", "line 6: a block of no bytes"},
      {"0x0000  0x0800  x\n", "line 6: no block"},
      {"0x0000  0x0800  +  extra\n", "line 6: no block"},
      {"0x0000  -0x800  +\n", "line 6: no block"},
      {"0x0000  0800  +\n", "line 6: no block"},  // octal
      {"0x0000  0xFFFFFFFFFFFFFFFF  +\n0xFFFFFFFFFFFFFFFF  0x10  +\n", "past any disc"},
      {"0x0000  0x100000000000000000  +\n", "line 6: no block"},
      {"0x0000  0x0800  +\n0x0800 0x0800\n", "line 7: no block"},
  };
  // Each reason must appear in the returned text with its line, counted from the header's first
  // line. Blocks must start at 0, follow each other without gap or overlap, hold bytes and carry
  // exactly three fields. Sizes written with a sign, a leading zero or more than 64 bits are
  // refused, and two blocks whose end passes 2^64 are refused as past any disc.
  for (const Case& c : cases) {
    RescueMap map;
    const std::string why = parse_rescue_map(std::string(HEADER) + c.blocks, map);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.blocks << " gave: " << why;
  }
  RescueMap map;
  // Only comments, free words, or a zero byte inside are refused too. The third string is built
  // with its length, 14, so the \0 stays in it.
  EXPECT_NE(parse_rescue_map("# only comments\n", map), "");
  EXPECT_NE(parse_rescue_map("hello world\n", map), "");
  EXPECT_NE(parse_rescue_map(std::string("0 +\n0 4096 +\0\n", 14), map), "");
}

// Ranges are half-open, so {7, 7} adds nothing, and {20, 30} touches both neighbours and merges
// them into {10, 40}. ranges_within clips to the window from 3 to 15 and shifts by 3, giving {0,
// 2} and {7, 12}. ranges_text prints each last byte inclusive.
TEST(ByteRanges, AddMergesWhatTouchesAndWithinMovesToTheFile) {
  ByteRanges r;
  add_range(r, {10, 20});
  add_range(r, {30, 40});
  add_range(r, {0, 5});
  add_range(r, {20, 30});  // joins the two around it
  add_range(r, {7, 7});    // empty: nothing
  EXPECT_EQ(r, (ByteRanges{{0, 5}, {10, 40}}));
  EXPECT_EQ(ranges_within(r, 3, 15), (ByteRanges{{0, 2}, {7, 12}}));
  EXPECT_EQ(ranges_text(ranges_within(r, 3, 15)), "0-1, 7-11");
}

// A file of an image whose map marks holes: the bytes there are zeros in
// the copy (never deciphered zeros), named in the file's offsets; the rest
// is deciphered exactly, and an intact file takes the fast path untouched.
TEST(DamagedRead, KnownHolesAreZerosNamedInTheFileTheRestDeciphered) {
  test::TempDir dir;
  const std::vector<std::uint8_t> plain = test::pattern_bytes(3 * 1048576 + 777, 5);
  const char* key = "key";
  // Past the 8192 filler bytes, each plain byte is XORed with the one byte xor_all_key_byte gives
  // for the key.
  std::vector<std::uint8_t> image(8192, 0xEE);  // the file lies at 8192
  for (std::uint8_t b : plain)
    image.push_back(static_cast<std::uint8_t>(b ^ xor_all_key_byte(key)));
  test::write_file(dir / "disc.iso", image);
  const ByteRanges map_holes{{0, 2048},                                       // before the file
                             {8192 + 4096, 8192 + 6144},                      // a sector of it
                             {8192 + 2097152 - 100, 8192 + 2097152 + 2048}};  // across a chunk
  // Map holes are image offsets, and the expected holes are file offsets, 8192 less. The hole
  // before the file is dropped and the one across the chunk is kept whole. With no map, no holes
  // are named.
  struct Case {
    const ByteRanges* holes;
    ByteRanges expected;
  } cases[] = {
      {&map_holes, {{4096, 6144}, {2097152 - 100, 2097152 + 2048}}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    FilePtr source = open_file((dir / "disc.iso").string(), "rb");
    FilePtr out = open_file((dir / "out").string(), "wb");
    ASSERT_TRUE(seek_to(source.get(), 8192));
    DamagedReading how;
    how.KnownHoles = c.holes;
    ByteRanges holes;
    std::uint64_t progress = 0;
    ASSERT_EQ(copy_reading_damaged(key, out.get(), source.get(), 8192,
                                   static_cast<std::uint32_t>(plain.size()), how, holes,
                                   [&](std::uint32_t chunk) {
                                     progress += chunk;
                                     return true;
                                   }),
              CopyResult::Done);
    // Releases the output file before it is read back.
    out.reset();
    EXPECT_EQ(holes, c.expected);
    EXPECT_EQ(progress, plain.size());
    // The expected copy is the plain bytes with each expected hole set to zero.
    std::vector<std::uint8_t> expected = plain;
    for (const ByteRange& h : c.expected)
      std::fill(expected.begin() + static_cast<std::ptrdiff_t>(h.Start),
                expected.begin() + static_cast<std::ptrdiff_t>(h.End), 0);
    EXPECT_TRUE(test::read_file(dir / "out") == expected);
  }
}

}  // namespace
}  // namespace kelvora
