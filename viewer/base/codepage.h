// Conversion between the 8-bit names a CD stores and UTF-8.  Windows-1252
// is built in (every byte maps, so names round-trip); other code pages go
// through iconv where the platform has it.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kelvora {

// A code page the tool and the web page offer.  Name is the one both show
// and the browser's decoder knows; users also give Windows' number, the
// cpNNNN form or a usual alias (Aliases, separated by blanks).  Iconv is
// the converter's name for Windows' own table (932 is Microsoft's
// Shift_JIS, 949 its superset of EUC-KR).
struct CodePage {
  const char* Name;
  unsigned Number;
  const char* Title;
  const char* Iconv;
  const char* Aliases;
};

// Every code page offered, the default (windows-1252) first.
std::span<const CodePage> code_pages();

// The code page a user's name stands for ("1251", "cp1251", "Windows-1251",
// "sjis", "utf8"; any letter case, '_' and '-' alike), or none.
const CodePage* find_code_page(std::string_view name);

// "windows-1252, windows-1250, ..., utf-8": the names, for help texts.
std::string code_page_names();

// True for the names of the built-in code page ("1252", "cp1252",
// "windows-1252", any letter case).
bool is_windows_1252(std::string_view codepage);

// 8-bit text in codepage to UTF-8; none when the code page is unknown.
std::optional<std::string> to_utf8(std::string_view text, std::string_view codepage);

// Appends one code point as UTF-8.
void append_utf8(std::string& out, char32_t c);

// UTF-8 to 8-bit text in codepage; none when the code page is unknown or a
// character has no byte there.
std::optional<std::string> from_utf8(std::string_view text, std::string_view codepage);

// Whether text is well-formed UTF-8: no stray or missing continuation
// bytes, no overlong forms, no surrogates, nothing past U+10FFFF.
bool is_utf8(std::string_view text);

// A path's UTF-16 when the names' code page is UTF-8 (65001, which Windows
// can use as its ANSI code page).  The system's own names arrive as UTF-8,
// but a CD's names are bytes of an 8-bit code page, mostly invalid as
// UTF-8; the system's conversion would make every such byte U+FFFD, and
// "Caf\xE9.txt" and "Caf\xE8.txt" one file.  So each piece between
// separators that is not well-formed UTF-8 is read as windows-1252, the
// Western default, where every byte is a character of its own: no two
// pieces that differ become one.
std::u16string utf8_path_to_utf16(std::string_view path);

}  // namespace kelvora
