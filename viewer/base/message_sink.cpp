/*
 * Formats printf-style text and hands each report to one process-wide handler. The handler is a
 * function-local static that set_message_handler swaps. dispatch falls back to a stderr writer
 * while the handler is empty; that writer answers No to a question and OK to any other box.
 */
#include "viewer/base/message_sink.h"

#include <cstdarg>
#include <cstdio>
#include <utility>
#include <vector>

namespace kelvora {
namespace {

int default_handler(MessageKind kind, const std::string& caption, const std::string& text) {
  std::fprintf(stderr, "%s %s\n", caption.c_str(), text.c_str());
  return kind == MessageKind::YesNo ? ANSWER_NO : ANSWER_OK;
}

MessageHandler& current_handler() {
  static MessageHandler handler;
  return handler;
}

int dispatch(MessageKind kind, const char* caption, const std::string& text) {
  const MessageHandler& handler = current_handler();
  // A null caption reaches the handler as an empty string.
  const std::string cap = caption ? caption : "";
  return handler ? handler(kind, cap, text) : default_handler(kind, cap, text);
}

// vsnprintf cuts the text at capacity - 1 characters; a formatting error gives an empty string.
// The string is built from the buffer's start, so the text ends at its first NUL.
std::string vformat(std::size_t capacity, const char* format, va_list args) {
  if (capacity == 0 || format == nullptr) return {};
  std::vector<char> buffer(capacity, '\0');
  int n = std::vsnprintf(buffer.data(), capacity, format, args);
  if (n < 0) return {};
  return std::string(buffer.data());
}

}  // namespace

MessageHandler set_message_handler(MessageHandler handler) {
  return std::exchange(current_handler(), std::move(handler));
}

int show_error(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(MESSAGE_BUFFER, format, args);
  va_end(args);
  return dispatch(MessageKind::Error, caption, text);
}

int ask_yes_no(const char* caption, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(MESSAGE_BUFFER, format, args);
  va_end(args);
  int answer = dispatch(MessageKind::YesNo, caption, text);
  // Any answer but Yes counts as No: a handler returning ANSWER_OK (1) gives ANSWER_NO (7).
  return answer == ANSWER_YES ? ANSWER_YES : ANSWER_NO;
}

int show_plain_message(const char* caption, const char* text) {
  return dispatch(MessageKind::Plain, caption, text ? text : "");
}

std::string format_text(std::size_t capacity, const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string text = vformat(capacity, format, args);
  va_end(args);
  return text;
}

std::string format_whole(const char* format, ...) {
  va_list args, measure;
  va_start(args, format);
  // The text is measured on a copy, because vsnprintf uses up the va_list it reads. Example: "%d"
  // with 42 measures 2, and vformat gets a buffer of 3.
  va_copy(measure, args);
  const int length = format ? std::vsnprintf(nullptr, 0, format, measure) : -1;
  va_end(measure);
  std::string text =
      length < 0 ? std::string() : vformat(static_cast<std::size_t>(length) + 1, format, args);
  va_end(args);
  return text;
}

}  // namespace kelvora
