#include "viewer/extract/name_rules.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "viewer/base/file_system.h"
#include "viewer/base/path_text.h"

namespace kelvora {
namespace {

bool iequal_ascii(const std::string& a, const std::string& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char l, char r) {
           return std::toupper(static_cast<unsigned char>(l)) ==
                  std::toupper(static_cast<unsigned char>(r));
         });
}

// COM and LPT with one digit are devices; so are they with a superscript
// one, two or three, whose bytes depend on the code page of the names.
bool is_port_digit(unsigned char c) {
  if (c >= '0' && c <= '9') return true;
  switch (name_code_page()) {
    case 1252:
    case 1254:
    case 1255:
    case 1256:
    case 1257:
    case 1258:
    case 28591:
      return c == 0xB9 || c == 0xB2 || c == 0xB3;
    case 1253:  // Greek has superscript two and three only
      return c == 0xB2 || c == 0xB3;
    default:
      return false;
  }
}

bool is_device_name(const std::string& base) {
  static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* device : devices)
    if (iequal_ascii(base, device)) return true;
  if (base.size() != 4) return false;
  const std::string port = base.substr(0, 3);
  return (iequal_ascii(port, "COM") || iequal_ascii(port, "LPT")) &&
         is_port_digit(static_cast<unsigned char>(base[3]));
}

bool is_name_separator(char c) { return c == '/' || c == '\\'; }

// Why one piece of a name cannot be written, or nullptr.
const char* unsafe_piece_reason(const std::string& piece) {
  if (piece == "..") return "the name would leave the target directory";
  if (piece.empty() || piece == ".") return "the name has an empty or \".\" part";
  // A device name counts with any extension and trailing blanks.
  std::string base = piece.substr(0, piece.find('.'));
  while (!base.empty() && base.back() == ' ') base.pop_back();
  if (is_device_name(base)) return "the name is a device name";
  return unwritable_name_reason(piece);
}

// The size of the character at text[at]: converted text (UTF-8) is taken
// byte by byte, as none of its bytes is a character of the names' code page.
std::size_t char_at(const std::string& text, std::size_t at, bool converted) {
  return converted ? 1 : char_size(text, at);
}

// Why the name cannot be used, and how many pieces its separators make.
const char* pieces_reason(const std::string& name, bool converted, std::size_t& count) {
  count = 0;
  if (name.empty()) return "the name is empty";
  if (is_name_separator(name[0])) return "the name is an absolute path";
  // No byte of a colon is ever the second byte of a double-byte character.
  if (name.find(':') != std::string::npos) return "the name holds a drive or a colon";
  std::vector<std::string> pieces(1);
  for (std::size_t i = 0; i < name.size();) {
    const std::size_t size = char_at(name, i, converted);
    if (size == 1 && is_name_separator(name[i]))
      pieces.emplace_back();
    else
      pieces.back().append(name, i, size);
    i += size;
  }
  count = pieces.size();
  for (const std::string& piece : pieces)
    if (const char* why = unsafe_piece_reason(piece)) return why;
  return nullptr;
}

// Where a cut of text at or before at keeps whole characters.
std::size_t whole_characters(const std::string& text, std::size_t at, bool converted) {
  if (converted) {
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
      --at;
    return at;
  }
  std::size_t cut = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t next = i + char_size(text, i);
    if (next > at) break;
    cut = i = next;
  }
  return cut;
}

}  // namespace

const char* unsafe_name_reason(const std::string& name) {
  std::size_t count = 0;
  return pieces_reason(name, false, count);
}

const char* entry_name_reason(const std::string& name, bool converted) {
  std::size_t count = 0;
  if (const char* why = pieces_reason(name, converted, count)) return why;
  if (count > 1) return "the name holds a path separator";
  if (name.size() > MAX_NAME_BYTES) return "the name is longer than 255 bytes";
  return nullptr;
}

std::string numbered_name(const std::string& name, unsigned k, bool folder, bool converted) {
  const std::string number = " (" + std::to_string(k) + ")";
  // The extension is what follows the last dot, unless the name starts
  // with it; no byte of a dot is the second byte of a character.
  std::size_t dot = folder ? std::string::npos : name.rfind('.');
  if (dot == 0 || dot == std::string::npos || name.size() - dot + number.size() >= MAX_NAME_BYTES)
    dot = name.size();
  std::string stem = name.substr(0, dot);
  const std::size_t room = MAX_NAME_BYTES - number.size() - (name.size() - dot);
  if (stem.size() > room) stem.resize(whole_characters(stem, room, converted));
  return stem + number + name.substr(dot);
}

std::string folded_name(const std::string& name, bool converted) {
  std::string folded = name;
  for (std::size_t i = 0; i < folded.size();) {
    const std::size_t size = char_at(folded, i, converted);
    if (size == 1 && folded[i] >= 'a' && folded[i] <= 'z')
      folded[i] = static_cast<char>(folded[i] - 'a' + 'A');
    i += size;
  }
  return folded;
}

std::string local_name(const std::string& name) {
  std::string local = name;
#if !defined(_WIN32)
  // Whole characters only: a second byte of a double-byte character may be
  // the byte of a backslash.
  for (std::size_t i = 0; i < local.size(); i += char_size(local, i))
    if (local[i] == '\\') local[i] = '/';
#endif
  return local;
}

}  // namespace kelvora
