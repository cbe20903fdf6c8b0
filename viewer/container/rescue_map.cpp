/*
 * Parses a ddrescue mapfile one line at a time into a RescueMap. The first line that is neither
 * blank nor a comment must be the current position and status, and every later one must be a
 * block. Each block has to start where the one before ended, and those not marked "+" go into
 * Holes. rescue_map_mismatch then compares the resulting Extent with the image's size.
 */
#include "viewer/container/rescue_map.h"

#include <vector>

namespace kelvora {
namespace {

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// Splits on spaces, tabs and CR, so CRLF lines parse like LF ones; runs of blanks yield no empty
// fields, and a blank line yields none at all.
std::vector<std::string_view> fields_of(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_blank(line[i])) ++i;
    const std::size_t start = i;
    while (i < line.size() && !is_blank(line[i])) ++i;
    if (i > start) fields.push_back(line.substr(start, i - start));
  }
  return fields;
}

// A number as ddrescue writes it: "0x" and hexadecimal digits, or decimal
// digits (no sign, no octal, nothing after).
bool parse_number(std::string_view text, std::uint64_t& value) {
  value = 0;
  unsigned base = 10;
  // "0x" alone is 2 bytes, so it falls to the next test and is refused as octal; a lone "0" stays
  // decimal zero.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  } else if (text.size() > 1 && text[0] == '0') {
    return false;  // octal, which ddrescue never writes
  }
  if (text.empty() || text.size() > 20) return false;
  for (char c : text) {
    unsigned digit = 0;
    if (c >= '0' && c <= '9')
      digit = static_cast<unsigned>(c - '0');
    else if (base == 16 && c >= 'a' && c <= 'f')
      digit = static_cast<unsigned>(c - 'a' + 10);
    else if (base == 16 && c >= 'A' && c <= 'F')
      digit = static_cast<unsigned>(c - 'A' + 10);
    else
      return false;
    // Tested before multiplying: value*base+digit fits only if value <= (UINT64_MAX-digit)/base,
    // so 18446744073709551615 is taken and ...616 refused.
    if (value > (UINT64_MAX - digit) / base) return false;
    value = value * base + digit;
  }
  return true;
}

bool is_block_status(std::string_view s) {
  return s.size() == 1 && std::string_view("?*/-+").find(s[0]) != std::string_view::npos;
}

}  // namespace

std::string parse_rescue_map(std::string_view text, RescueMap& map) {
  // Reset first, so nothing from an earlier text stays in the map.
  map = RescueMap{};
  if (text.size() > MAX_RESCUE_MAP) return "it is larger than any mapfile of a disc";
  bool have_status = false;
  bool have_blocks = false;
  std::size_t number = 0;
  for (std::size_t at = 0; at < text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(at, end - at);
    // May step one past the end after the last line; the loop test then stops, and a final newline
    // adds no empty line.
    at = end + 1;
    ++number;
    const std::string where = "line " + std::to_string(number) + ": ";
    if (line.find('\0') != std::string_view::npos) return where + "it holds a zero byte";
    const std::vector<std::string_view> f = fields_of(line);
    // f[0] is never empty here; only a line whose first field starts with "#" is skipped.
    if (f.empty() || f[0][0] == '#') continue;
    std::uint64_t pos = 0;
    if (!have_status) {
      // The current position and status, and since ddrescue 1.21 the pass.
      if (f.size() < 2 || f.size() > 3 || !parse_number(f[0], pos) || f[1].size() != 1)
        return where + "no current position and status";
      // The pass is checked for syntax only and not kept.
      std::uint64_t pass = 0;
      if (f.size() == 3 && !parse_number(f[2], pass)) return where + "the pass is no number";
      have_status = true;
      continue;
    }
    std::uint64_t size = 0;
    if (f.size() != 3 || !parse_number(f[0], pos) || !parse_number(f[1], size) ||
        !is_block_status(f[2]))
      return where + "no block (position, size, status)";
    if (size == 0) return where + "a block of no bytes";
    // Extent starts at 0, so the first block must start at 0, and 0x0 0x100000 must be followed by
    // 0x100000.
    if (pos != map.Extent)
      return where +
             (pos < map.Extent ? "the block overlaps the one before" : "a gap before the block");
    if (size > UINT64_MAX - pos) return where + "the block ends past any disc";
    if (f[2][0] != '+') add_range(map.Holes, {pos, pos + size});
    map.Extent = pos + size;
    have_blocks = true;
  }
  if (!have_status) return "it is no ddrescue mapfile (no current position and status)";
  if (!have_blocks) return "it lists no blocks";
  return {};
}

std::string rescue_map_mismatch(const RescueMap& map, std::uint64_t image_size) {
  if (map.Extent == image_size) return {};
  return "it describes " + std::to_string(map.Extent) + " bytes, the image has " +
         std::to_string(image_size);
}

}  // namespace kelvora
