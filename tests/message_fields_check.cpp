// Compiled, never run, by the message_fields_* tests (tests/CMakeLists.txt):
// each case names a table entry with the values of its fields.  The calls of
// FITS compile warning-free; every other case gives values that do not fit
// the text, and compiling it must stop at the check of message_sink.h.
#include <string>

#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {

void reports(const std::string& name) {
#if defined(FITS)
  show_error(EXPORT_FAILED);
  show_error(DATA_FILE_TOO_SHORT, name.c_str(), "b.txt");
  show_error(RECORD_KIND_UNKNOWN, 1ul, 2ul);
  show_plain_message(DIRECTORY_NOT_MADE, name.c_str());
  ask_yes_no(PASSWORD_RETRY);
  const MessageFor<> later = LIST_NOT_CLEARED;
  show_error(later);
#elif defined(TOO_FEW)
  show_error(DATA_FILE_TOO_SHORT, name.c_str());
#elif defined(TOO_MANY)
  show_error(EXPORT_FAILED, name.c_str());
#elif defined(STRING_FOR_TEXT)
  show_error(DATA_FILE_TOO_SHORT, name, "b.txt");
#elif defined(INT_FOR_LONG)
  show_error(RECORD_PAST_END, 1);
#elif defined(PLAIN_BOX_WITHOUT_VALUE)
  show_plain_message(DIRECTORY_NOT_MADE);
#elif defined(QUESTION_WITH_VALUE)
  ask_yes_no(PASSWORD_RETRY, name.c_str());
#elif defined(PERCENT_WITHOUT_VALUES)
  static constexpr Message DONE{"INFO:", "100% done."};
  show_error(DONE);
#endif
}

}  // namespace kelvora
