/*
 * Makes text and numbers fit for stderr on a terminal. terminal_text walks a string one UTF-8
 * character at a time. It copies valid printable characters and hands C0 controls, DEL, C1
 * controls and invalid bytes to escape_byte. terminal_lines applies terminal_text per line and
 * keeps the line feeds. fail and say flush stdout, then write one prefixed, escaped line, so their
 * text lands after normal output already produced. ProgressBar::update redraws a single
 * carriage-return line at most every 100 ms, and finish erases it.
 */
#include "cli/output.h"

#include <algorithm>

#if defined(_WIN32)
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kelvora::cli {

namespace {

// The length of the UTF-8 character at text[at], or 0 when it is none.
std::size_t utf8_length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  // The lead byte alone picks the length. Continuation bytes (0x80 to 0xBF), the overlong leads C0
  // and C1, and leads F5 to FF all give 0.
  std::size_t length = lead < 0x80                   ? 1
                       : lead >= 0xC2 && lead < 0xE0 ? 2
                       : lead >= 0xE0 && lead < 0xF0 ? 3
                       : lead >= 0xF0 && lead < 0xF5 ? 4
                                                     : 0;
  // A sequence cut short by the end of the text counts as no character, so callers never read past
  // size().
  if (length == 0 || at + length > text.size()) return 0;
  for (std::size_t i = 1; i < length; ++i)
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
  return length;
}

void escape_byte(std::string& out, unsigned char c) {
  switch (c) {
    case '\a':
      out += "\\a";
      return;
    case '\b':
      out += "\\b";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\n':
      out += "\\n";
      return;
    case '\v':
      out += "\\v";
      return;
    case '\f':
      out += "\\f";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      char octal[8];
      // A byte with no named escape gets three octal digits: 0x1B becomes \033 and 0xC2 becomes
      // \302. Eight bytes hold the five characters and the terminator.
      std::snprintf(octal, sizeof octal, "\\%03o", c);
      out += octal;
    }
  }
}

}  // namespace

int fail(int code, const std::string& text, const std::vector<std::string>& lines) {
  say(text);
  for (const std::string& line : lines) std::fprintf(stderr, "  %s\n", terminal_text(line).c_str());
  return code;
}

void say(const std::string& text) {
  // Flushing stdout first keeps what was already printed ahead of the message when both streams go
  // to one terminal.
  std::fflush(stdout);
  std::fprintf(stderr, "kelvora: %s\n", terminal_text(text).c_str());
}

std::string terminal_text(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    const std::size_t length = utf8_length(text, i);
    // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
    const bool c1 = length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0;
    // An invalid byte (length 0) is escaped alone and scanning resumes at the next byte, so one
    // bad byte never swallows the valid characters after it.
    if (length == 0 || c < 0x20 || c == 0x7F || c1) {
      // A C1 control is two bytes and both are escaped: U+0085, which is C2 85, becomes \302\205.
      const std::size_t bytes = c1 ? 2 : 1;
      for (std::size_t b = 0; b < bytes; ++b)
        escape_byte(out, static_cast<unsigned char>(text[i + b]));
      i += bytes;
      continue;
    }
    out.append(text, i, length);
    i += length;
  }
  return out;
}

std::string terminal_lines(const std::string& text) {
  std::string out;
  for (std::size_t start = 0; start < text.size();) {
    // On the last line find returns npos, which min turns into size(). For "a\nb" the loop appends
    // "a", "\n", then "b".
    const std::size_t end = std::min(text.find('\n', start), text.size());
    out += terminal_text(text.substr(start, end - start));
    // A final line feed is kept without adding an empty line: for "a\n", start becomes 2 and the
    // loop ends.
    if (end < text.size()) out += '\n';
    start = end + 1;
  }
  return out;
}

std::string human_bytes(std::uint64_t bytes) {
  if (bytes < 1024) return std::to_string(bytes) + (bytes == 1 ? " byte" : " bytes");
  const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
  double value = static_cast<double>(bytes) / 1024.0;
  std::size_t unit = 0;
  // Scaling stops at TiB, so larger sizes show as many TiB. For example, 1572864 bytes gives
  // 1536.0 KiB, then 1.5, so "1.5 MiB".
  while (value >= 1024.0 && unit + 1 < std::size(units)) {
    value /= 1024.0;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, units[unit]);
  return text;
}

bool is_terminal(std::FILE* stream) {
#if defined(_WIN32)
  return _isatty(_fileno(stream)) != 0;
#else
  return isatty(fileno(stream)) != 0;
#endif
}

void ProgressBar::update(const ExportProgress& p, const std::string& current_name) {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  // The first call always draws. Later calls within 100 ms of the last draw are dropped.
  if (drawn_ && now - last_ < std::chrono::milliseconds(100)) return;
  last_ = now;
  drawn_ = true;
  const double seconds = std::chrono::duration<double>(now - start_).count();
  // The fraction comes from bytes when their total is known, otherwise from files. When both
  // totals are zero it is 1.0, a full bar.
  const double fraction =
      p.BytesTotal
          ? static_cast<double>(p.BytesDone) / static_cast<double>(p.BytesTotal)
          : (p.FilesTotal ? static_cast<double>(p.FilesDone) / static_cast<double>(p.FilesTotal)
                          : 1.0);
  const int width = 24;
  // The clamp keeps a count above its total from overfilling: a fraction of 1.3 gives 31, cut to
  // 24.
  const int filled = std::clamp(static_cast<int>(fraction * width), 0, width);
  const std::string bar = std::string(static_cast<std::size_t>(filled), '#') +
                          std::string(static_cast<std::size_t>(width - filled), '.');
  const std::string rate =
      seconds > 0.05
          ? human_bytes(static_cast<std::uint64_t>(static_cast<double>(p.BytesDone) / seconds)) +
                "/s"
          : "";
  std::string name = terminal_text(current_name);
  // A name over 30 bytes keeps its last 27 bytes behind "...". The cut moves forward past UTF-8
  // continuation bytes, which can shorten the name further.
  if (name.size() > 30) {
    // Cut at a character's start, not inside an escape's bytes.
    std::size_t cut = name.size() - 27;
    while (cut < name.size() && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) ++cut;
    name = "..." + name.substr(cut);
  }
  // \r returns to column 0 and ESC[K erases the rest of the line, so a shorter redraw leaves no
  // old characters behind.
  std::fprintf(stderr, "\r[%s] %u/%u files, %s of %s %s %s\x1b[K", bar.c_str(), p.FilesDone,
               p.FilesTotal, human_bytes(p.BytesDone).c_str(), human_bytes(p.BytesTotal).c_str(),
               rate.c_str(), name.c_str());
  std::fflush(stderr);
}

void ProgressBar::finish() {
  if (enabled_ && drawn_) {
    // Clearing drawn_ makes a second call, such as the destructor's after an explicit finish,
    // write nothing.
    std::fprintf(stderr, "\r\x1b[K");
    std::fflush(stderr);
    drawn_ = false;
  }
}

}  // namespace kelvora::cli
