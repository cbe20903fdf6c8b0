// ddrescue's mapfile read strictly: real maps accepted with their holes,
// anything that is not one refused with the line and the reason; and the
// ranges the holes are kept in.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "viewer/container/rescue_map.h"

namespace kelvora {
namespace {

const char* const HEADER =
    "# Mapfile. Created by GNU ddrescue version 1.27\n"
    "# Command line: ddrescue -b 2048 /dev/sr0 disc.iso disc.map\n"
    "# current_pos  current_status  current_pass\n"
    "0x00010000     +               1\n"
    "#      pos        size  status\n";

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
  EXPECT_EQ(rescue_map_mismatch(map, 0x20000), "");
  EXPECT_NE(rescue_map_mismatch(map, 0x20800), "");
  EXPECT_NE(rescue_map_mismatch(map, 0x1F800), "");
}

TEST(RescueMap, OlderMapsWithoutThePassAndDecimalNumbersRead) {
  RescueMap map;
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
  for (const Case& c : cases) {
    RescueMap map;
    const std::string why = parse_rescue_map(std::string(HEADER) + c.blocks, map);
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.blocks << " gave: " << why;
  }
  RescueMap map;
  EXPECT_NE(parse_rescue_map("# only comments\n", map), "");
  EXPECT_NE(parse_rescue_map("hello world\n", map), "");
  EXPECT_NE(parse_rescue_map(std::string("0 +\n0 4096 +\0\n", 14), map), "");
}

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

}  // namespace
}  // namespace kelvora
