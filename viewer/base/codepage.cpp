/*
 * Converts text between 8-bit code pages and UTF-8, and turns UTF-8 paths into UTF-16.
 * Windows-1252 is converted by hand through the HIGH_1252 table, so it needs no converter. Every
 * other page goes to iconv under the name iconv_name picks once per page; without iconv, those
 * pages give nothing. find_code_page maps any spelling a user gives to an entry of CODE_PAGES, and
 * is_windows_1252 and iconv_name both rely on it. utf8_path_to_utf16 checks each path piece with
 * strict_sequence and falls back to windows-1252 bytes for pieces that are not well-formed.
 */
#include "viewer/base/codepage.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <vector>

#if __has_include(<iconv.h>) && !defined(_WIN32)
#include <iconv.h>
// Defined only off Windows, so on Windows every page except windows-1252 has no converter.
#define KELVORA_HAVE_ICONV 1
#endif

namespace kelvora {
namespace {

// Code points of bytes 0x80 to 0x9F; the five unassigned bytes map to the
// C1 control of the same number, as the platform's own conversion does.
constexpr char32_t HIGH_1252[32] = {0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
                                    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Decodes one UTF-8 sequence at i; false on a malformed one.
bool next_code_point(std::string_view text, std::size_t& i, char32_t& c) {
  // Only the lead byte's pattern and the continuation bytes are checked here; strict_sequence also
  // checks ranges.
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t extra;
  if (lead < 0x80) {
    c = lead;
    ++i;
    return true;
  } else if ((lead & 0xE0) == 0xC0) {
    extra = 1;
    c = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2;
    c = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3;
    c = lead & 0x07;
  } else {
    return false;
  }
  // The lead byte is not counted in extra. With size 5, i 3 and extra 2, two bytes remain after i
  // and the check fails, because three are needed.
  if (text.size() - i <= extra) return false;
  for (std::size_t k = 1; k <= extra; ++k) {
    const unsigned char cont = static_cast<unsigned char>(text[i + k]);
    if ((cont & 0xC0) != 0x80) return false;
    // Each continuation adds six bits. E2 82 AC gives 0x2, then 0x82, then 0x20AC.
    c = (c << 6) | (cont & 0x3F);
  }
  i += extra + 1;
  return true;
}

std::string lower(std::string_view s) {
  std::string out(s);
  // tolower gets an unsigned char value, so bytes above 0x7F are never passed as negative numbers.
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return out;
}

// Order matters in three places: find_code_page returns the first match, code_page_names lists the
// pages in this order, and iconv_name indexes its cache by position in this array.
constexpr CodePage CODE_PAGES[] = {
    {"windows-1252", 1252, "Western European", "CP1252", "latin1 iso-8859-1 ansi"},
    {"windows-1250", 1250, "Central European", "CP1250", ""},
    {"windows-1251", 1251, "Cyrillic", "CP1251", ""},
    {"windows-1253", 1253, "Greek", "CP1253", ""},
    {"windows-1254", 1254, "Turkish", "CP1254", ""},
    {"windows-1255", 1255, "Hebrew", "CP1255", ""},
    {"windows-1256", 1256, "Arabic", "CP1256", ""},
    {"windows-1257", 1257, "Baltic", "CP1257", ""},
    {"windows-1258", 1258, "Vietnamese", "CP1258", ""},
    {"windows-874", 874, "Thai", "CP874", "tis-620"},
    {"shift_jis", 932, "Japanese", "CP932", "sjis ms_kanji windows-31j"},
    {"gbk", 936, "Chinese, simplified", "CP936", "gb2312"},
    {"big5", 950, "Chinese, traditional", "CP950", ""},
    {"euc-kr", 949, "Korean", "CP949", "uhc ks_c_5601-1987"},
    {"utf-8", 65001, "Unicode", "UTF-8", "utf8"},
};

// Lower case, '_' as '-': "Shift_JIS" and "shift-jis" are one name.
std::string folded(std::string_view s) {
  std::string out = lower(s);
  std::replace(out.begin(), out.end(), '_', '-');
  return out;
}

#ifdef KELVORA_HAVE_ICONV
// The converter's name for a code page given by any of its names; an
// unknown one is passed on as it is.  Windows' own table (CP932) where the
// converter has it, else the page's plain name: the web page's converter
// knows Shift_JIS and GBK, not CP932 and CP936.
std::string iconv_name(std::string_view codepage) {
  const CodePage* known = find_code_page(codepage);
  // An unknown name reaches iconv_open unchanged, so any name the converter itself knows still
  // works.
  if (!known) return std::string(codepage);
  // Per code page: 0 not yet tried, 1 the Windows table, 2 the plain name.
  static std::atomic<signed char> chosen[std::size(CODE_PAGES)];
  // The entry's position in CODE_PAGES picks its slot, and a static array starts out all zero. Two
  // threads may both probe the first time; each stores the answer of the same probe.
  std::atomic<signed char>& choice = chosen[known - CODE_PAGES];
  if (choice.load(std::memory_order_relaxed) == 0) {
    iconv_t cd = iconv_open("UTF-8", known->Iconv);
    // iconv_open returns (iconv_t)-1 when it has no such conversion.
    const bool windows_table = cd != reinterpret_cast<iconv_t>(-1);
    if (windows_table) iconv_close(cd);
    choice.store(windows_table ? 1 : 2, std::memory_order_relaxed);
  }
  return choice.load(std::memory_order_relaxed) == 1 ? known->Iconv : known->Name;
}

std::optional<std::string> iconv_convert(std::string_view text, const std::string& from,
                                         const std::string& to) {
  iconv_t cd = iconv_open(to.c_str(), from.c_str());
  if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
  // iconv takes a non-const input pointer, so the text is copied first.
  std::string input(text);
  // Room for four bytes per input byte plus 16, so 10 input bytes get 56 bytes. If that is not
  // enough, iconv fails and the whole conversion gives none.
  std::vector<char> output(text.size() * 4 + 16);
  char* in = input.data();
  std::size_t in_left = input.size();
  char* out = output.data();
  std::size_t out_left = output.size();
  const std::size_t done = iconv(cd, &in, &in_left, &out, &out_left);
  iconv_close(cd);
  // An invalid or incomplete sequence, or a character the target lacks, fails the whole text
  // rather than skipping it.
  if (done == static_cast<std::size_t>(-1) || in_left != 0) return std::nullopt;
  return std::string(output.data(), output.size() - out_left);
}
#endif

// The length of the well-formed UTF-8 sequence at text[i] and its code
// point; 0 when it is not one.
std::size_t strict_sequence(std::string_view text, std::size_t i, char32_t& c) {
  const unsigned char lead = static_cast<unsigned char>(text[i]);
  std::size_t length;
  char32_t low = 0;  // the smallest code point of this length
  if (lead < 0x80) {
    c = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    c = lead & 0x1F;
    low = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    c = lead & 0x0F;
    low = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    c = lead & 0x07;
    low = 0x10000;
  } else {
    return 0;
  }
  // Here length includes the lead byte, so size - i must be at least length.
  if (text.size() - i < length) return 0;
  for (std::size_t k = 1; k < length; ++k) {
    const unsigned char cont = static_cast<unsigned char>(text[i + k]);
    if ((cont & 0xC0) != 0x80) return 0;
    c = (c << 6) | (cont & 0x3F);
  }
  // E0 80 80 decodes to 0, which is below 0x800, so it is overlong and rejected. ED A0 80 decodes
  // to 0xD800, a surrogate, and is rejected too.
  if (c < low || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return length;
}

void append_utf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += static_cast<char16_t>(c);
  } else {
    // For U+1F600, subtracting 0x10000 leaves 0xF600. Its top ten bits, 0x3D, give D83D, and its
    // low ten bits, 0x200, give DE00.
    out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
    out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
  }
}

char32_t windows_1252_code_point(unsigned char b) {
  // The table covers only 0x80 to 0x9F, and every other byte is its own code point. The table's
  // values never collide with 0 to 0xFF, so different bytes always give different code points.
  return b >= 0x80 && b < 0xA0 ? HIGH_1252[b - 0x80] : b;
}

void append_piece_utf16(std::u16string& out, std::string_view piece) {
  // A piece is decoded as UTF-8 only if it is well-formed as a whole. Otherwise every byte of it
  // is read as windows-1252, even bytes that form a valid sequence.
  if (is_utf8(piece)) {
    char32_t c = 0;
    for (std::size_t i = 0; i < piece.size();) {
      // length is never 0 here, because is_utf8 has already accepted the piece.
      const std::size_t length = strict_sequence(piece, i, c);
      append_utf16(out, c);
      i += length;
    }
    return;
  }
  for (unsigned char b : piece) append_utf16(out, windows_1252_code_point(b));
}

}  // namespace

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    // Two-byte form: 0xE9 gives C3 A9, with the top bits in the lead byte and the low six bits in
    // the continuation byte.
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool is_utf8(std::string_view text) {
  char32_t c = 0;
  // An empty text counts as well-formed.
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = strict_sequence(text, i, c);
    if (length == 0) return false;
    i += length;
  }
  return true;
}

std::u16string utf8_path_to_utf16(std::string_view path) {
  std::u16string out;
  out.reserve(path.size());
  std::size_t start = 0;
  // i runs one past the end so that the last piece is flushed even without a trailing separator.
  // For "a/b", the pieces are "a" and "b", with '/' copied between them.
  for (std::size_t i = 0; i <= path.size(); ++i) {
    // Both slash and backslash split pieces. Two separators in a row give an empty piece, which
    // appends nothing.
    if (i < path.size() && path[i] != '\\' && path[i] != '/') continue;
    append_piece_utf16(out, path.substr(start, i - start));
    // Separators are ASCII, so they are copied unchanged as single UTF-16 units.
    if (i < path.size()) out += static_cast<char16_t>(path[i]);
    start = i + 1;
  }
  return out;
}

std::span<const CodePage> code_pages() { return CODE_PAGES; }

const CodePage* find_code_page(std::string_view name) {
  const std::string wanted = folded(name);
  // An empty name matches nothing, not even a page whose alias list is empty.
  if (wanted.empty()) return nullptr;
  for (const CodePage& page : CODE_PAGES) {
    // For page 1251, the names "1251", "cp1251" and "windows-1251" all match. The Iconv name
    // "CP1251" also folds to "cp1251".
    const std::string number = std::to_string(page.Number);
    if (wanted == folded(page.Name) || wanted == number || wanted == "cp" + number ||
        wanted == "windows-" + number || wanted == folded(page.Iconv))
      return &page;
    std::string_view aliases = page.Aliases;
    while (!aliases.empty()) {
      // Aliases are split on single blanks. find returns npos for the last alias, and substr(0,
      // npos) then takes the rest.
      const std::size_t blank = aliases.find(' ');
      if (wanted == folded(aliases.substr(0, blank))) return &page;
      aliases = blank == std::string_view::npos ? "" : aliases.substr(blank + 1);
    }
  }
  return nullptr;
}

std::string code_page_names() {
  std::string names;
  for (const CodePage& page : CODE_PAGES)
    names += (names.empty() ? "" : ", ") + std::string(page.Name);
  return names;
}

bool is_windows_1252(std::string_view codepage) {
  const CodePage* page = find_code_page(codepage);
  // Every spelling find_code_page accepts for 1252 counts here, the aliases latin1 and iso-8859-1
  // among them.
  return page && page->Number == 1252;
}

std::optional<std::string> to_utf8(std::string_view text, std::string_view codepage) {
  if (is_windows_1252(codepage)) {
    std::string out;
    // Reserves one and a half bytes per input byte. A byte from the table can take three UTF-8
    // bytes, for example 0x80, which becomes E2 82 AC.
    out.reserve(text.size() + text.size() / 2);
    for (unsigned char b : text) {
      if (b < 0x80)
        out += static_cast<char>(b);
      else if (b < 0xA0)
        append_utf8(out, HIGH_1252[b - 0x80]);
      else
        append_utf8(out, b);
    }
    return out;
  }
#ifdef KELVORA_HAVE_ICONV
  // An unknown name also fails here, because iconv_open rejects it.
  return iconv_convert(text, iconv_name(codepage), "UTF-8");
#else
  // Without iconv, every page other than windows-1252 gives none, utf-8 included.
  return std::nullopt;
#endif
}

std::optional<std::string> from_utf8(std::string_view text, std::string_view codepage) {
  if (is_windows_1252(codepage)) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
      char32_t c;
      if (!next_code_point(text, i, c)) return std::nullopt;
      // Code points 0x80 to 0x9F are not taken as bytes here. They fall through to the table
      // search, where only the five C1 controls the table keeps as themselves are found.
      if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
        out += static_cast<char>(c);
        continue;
      }
      // The index into the table is the byte: U+20AC sits at index 0 and becomes 0x80.
      const char32_t* hit = std::find(std::begin(HIGH_1252), std::end(HIGH_1252), c);
      // Any code point outside the table, such as U+0100, has no byte in windows-1252 and fails
      // the whole text.
      if (hit == std::end(HIGH_1252)) return std::nullopt;
      out += static_cast<char>(0x80 + (hit - std::begin(HIGH_1252)));
    }
    return out;
  }
#ifdef KELVORA_HAVE_ICONV
  return iconv_convert(text, "UTF-8", iconv_name(codepage));
#else
  return std::nullopt;
#endif
}

}  // namespace kelvora
