// Message sink: the two message boxes through which the whole viewer reports
// errors and asks questions.  The core never talks to a window system; each
// front end installs a handler (message boxes on Windows, stderr in the
// command-line tool, a recorder in tests) and every report goes through it.
// The fixed captions and texts are the table's (messages.h): a report names
// its entry, show_error(EXPORT_FAILED), and gives the values of its fields,
// show_error(DATA_FILE_TOO_SHORT, file, name).
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <type_traits>

#include "viewer/base/messages.h"

#if defined(__GNUC__) || defined(__clang__)
#define KELVORA_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))
#else
#define KELVORA_PRINTF(fmt_index, first_arg)
#endif

namespace kelvora {

// What kind of box a report asks for.
enum class MessageKind {
  Error,  // OK button, question-mark icon, system-modal (show_error)
  YesNo,  // Yes and No buttons, question-mark icon, system-modal (ask_yes_no)
  Plain,  // OK button only, no icon, not system-modal (the two direct boxes)
};

// Button codes, as the platform's message box returns them.
constexpr int ANSWER_OK = 1;
constexpr int ANSWER_YES = 6;
constexpr int ANSWER_NO = 7;

// Capacity of the formatting buffer, terminator included.
constexpr std::size_t MESSAGE_BUFFER = 1024;

// A handler shows one box and returns the button pressed.
using MessageHandler =
    std::function<int(MessageKind kind, const std::string& caption, const std::string& text)>;

// Installs the handler for the whole process and returns the previous one.
// An empty handler restores the default, which writes "caption text" to
// stderr and answers OK (or No to a question).
MessageHandler set_message_handler(MessageHandler handler);

// Formats printf-style into a buffer of MESSAGE_BUFFER characters (a longer
// text is cut) and shows it with one OK button.  Returns the button pressed.
int show_error(const char* caption, const char* format, ...) KELVORA_PRINTF(2, 3);

// The same box with Yes and No; returns ANSWER_YES (6) or ANSWER_NO (7).
int ask_yes_no(const char* caption, const char* format, ...) KELVORA_PRINTF(2, 3);

// A plain OK box without icon, for the reports that do not go through
// show_error (a directory that cannot be made, a picture that cannot load).
int show_plain_message(const char* caption, const char* text);

// printf-style formatting into a std::string of at most capacity - 1
// characters, as the fixed buffers of the viewer hold them.
std::string format_text(std::size_t capacity, const char* format, ...) KELVORA_PRINTF(2, 3);

// printf-style formatting into a std::string of any length.
std::string format_whole(const char* format, ...) KELVORA_PRINTF(1, 2);

// What a printf field of a fixed text takes, and what a value gives.
enum class MessageField { Text, Int, Long, LongLong, Double, End, Unknown };

template <class T>
constexpr MessageField message_field() {
  if constexpr (std::is_same_v<T, const char*> || std::is_same_v<T, char*>)
    return MessageField::Text;
  else if constexpr (std::is_same_v<T, int> || std::is_same_v<T, unsigned>)
    return MessageField::Int;
  else if constexpr (std::is_same_v<T, long> || std::is_same_v<T, unsigned long>)
    return MessageField::Long;
  else if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>)
    return MessageField::LongLong;
  else if constexpr (std::is_same_v<T, double>)
    return MessageField::Double;
  else
    return MessageField::Unknown;  // fits no field: a std::string, say
}

// What the next printf field of a text from at on takes, leaving at after
// it; End when there is none.  "%%" is no field.
constexpr MessageField next_message_field(const char*& at) {
  const auto digits = [&at] {
    while (*at >= '0' && *at <= '9') ++at;
  };
  for (; *at; ++at) {
    if (*at != '%') continue;
    if (*++at == '%') continue;
    while (*at == '-' || *at == '+' || *at == ' ' || *at == '#' || *at == '0') ++at;
    digits();  // width
    if (*at == '.') {
      ++at;
      digits();  // precision
    }
    int longs = 0;
    for (; *at == 'l'; ++at) ++longs;
    switch (*at ? *at++ : '\0') {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'c':
        return longs == 0   ? MessageField::Int
               : longs == 1 ? MessageField::Long
                            : MessageField::LongLong;
      case 's':
        return longs == 0 ? MessageField::Text : MessageField::Unknown;
      case 'f':
      case 'e':
      case 'g':
        return longs == 0 ? MessageField::Double : MessageField::Unknown;
      default:
        return MessageField::Unknown;
    }
  }
  return MessageField::End;
}

// Not constexpr: reaching it while compiling is the error a report gets
// when its values do not fit its text's fields, in number or in kind.
void the_values_do_not_fit_the_fields_of_the_text();

// A table entry as a report gives it, with the values of Args for its
// fields: made while compiling, where the entry is named, and only when the
// values fit, one value of the right kind for each field.  A text given no
// values holds no '%' at all.  A table of controls can hold one
// (MessageFor<>) to report later.
template <class... Args>
struct MessageFor {
  consteval MessageFor(const Message& entry) : Caption(entry.Caption), Text(entry.Text) {
    const char* at = entry.Text;
    if constexpr (sizeof...(Args) == 0) {
      for (; *at; ++at)
        if (*at == '%') the_values_do_not_fit_the_fields_of_the_text();
    } else {
      for (MessageField wanted : {message_field<Args>()..., MessageField::End})
        if (next_message_field(at) != wanted) the_values_do_not_fit_the_fields_of_the_text();
    }
  }
  const char* Caption;
  const char* Text;
};

// The reports by table entry.  A text without values goes through "%s", so
// that it is shown as it stands whatever it holds.
template <class... Args>
int show_error(MessageFor<std::type_identity_t<Args>...> entry, Args... values) {
  if constexpr (sizeof...(Args) == 0)
    return show_error(entry.Caption, "%s", entry.Text);
  else
    return show_error(entry.Caption, entry.Text, values...);
}

template <class... Args>
int ask_yes_no(MessageFor<std::type_identity_t<Args>...> entry, Args... values) {
  if constexpr (sizeof...(Args) == 0)
    return ask_yes_no(entry.Caption, "%s", entry.Text);
  else
    return ask_yes_no(entry.Caption, entry.Text, values...);
}

template <class... Args>
int show_plain_message(MessageFor<std::type_identity_t<Args>...> entry, Args... values) {
  if constexpr (sizeof...(Args) == 0)
    return show_plain_message(entry.Caption, entry.Text);
  else
    return show_plain_message(entry.Caption, format_whole(entry.Text, values...).c_str());
}

}  // namespace kelvora
