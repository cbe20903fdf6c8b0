// A fuzzed ddrescue mapfile: the parser must refuse or accept it without
// crashing, and what it accepts must be holes sorted, disjoint, inside the
// extent it describes.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "viewer/container/rescue_map.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace kelvora;
  RescueMap map;
  const std::string why =
      parse_rescue_map(std::string_view(reinterpret_cast<const char*>(data), size), map);
  if (!why.empty()) return 0;
  std::uint64_t last_end = 0;
  for (std::size_t i = 0; i < map.Holes.size(); ++i) {
    const ByteRange& h = map.Holes[i];
    if (h.Start >= h.End || h.End > map.Extent || (i > 0 && h.Start <= last_end)) std::abort();
    last_end = h.End;
  }
  if (!rescue_map_mismatch(map, map.Extent).empty()) std::abort();
  return 0;
}
