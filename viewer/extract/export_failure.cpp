/*
 * Turns one ExportFailure into one message of the message table, chosen by its step. The detailed
 * form adds the failing entry's place below the target and the system's reason, built by detail;
 * where the plain form would show a reason the viewer has no text for, it falls back to the
 * viewer's shorter message.
 */
#include "viewer/extract/export_failure.h"

#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {
namespace {

// What the tool adds to a message: where, and the system's reason.
std::string detail(const ExportFailure& f, bool detailed) {
  // E.g. Where "Kelvora/Docs/a.txt" and Reason "no space" give " (Kelvora/Docs/a.txt: no space)";
  // without Where, or when not detailed, nothing is added.
  if (!detailed || f.Where.empty()) return {};
  std::string text = " (" + f.Where;
  if (!f.Reason.empty()) text += ": " + f.Reason;
  return text + ")";
}

}  // namespace

void report_failure(const ExportFailure& f, bool detailed) {
  switch (f.Step) {
    case FailedStep::NoDataFile:
      show_error(DAT_FILE_NOT_OPENED);
      break;
    case FailedStep::DataFileNotOpened:
      // Without a reason, or in the viewer, a missing data file reads the same as an entry with
      // none.
      if (detailed && !f.Reason.empty())
        show_error(DATA_FILE_MISSING, f.Subject.c_str(), f.Reason.c_str());
      else
        show_error(DAT_FILE_NOT_OPENED);
      break;
    case FailedStep::DataFileRefused:
      show_error(DATA_FILE_REFUSED, f.Subject.c_str(), f.Reason.c_str());
      break;
    case FailedStep::DataFileNotInImage:
      show_error(DATA_FILE_NOT_IN_IMAGE, f.Subject.c_str(), f.Reason.c_str());
      break;
    case FailedStep::DataFileTooShort:
      show_error(DATA_FILE_TOO_SHORT, f.Subject.c_str(), f.Name.c_str());
      break;
    case FailedStep::DataFileNotRead:
      show_error(DATA_FILE_NOT_READ, f.Subject.c_str(), f.Name.c_str(),
                 detail(f, detailed).c_str());
      break;
    case FailedStep::CdDirectoryTooLong:
      show_error(CD_DIRECTORY_TOO_LONG);
      break;
    case FailedStep::FileNotCreated:
      show_error(EXPORT_FILE_NOT_CREATED, detail(f, detailed).c_str());
      break;
    case FailedStep::FileNotWritten:
      show_error(EXPORT_FILE_NOT_WRITTEN, f.Name.c_str(), detail(f, detailed).c_str());
      break;
    case FailedStep::IntoLink:
      show_error(EXPORT_INTO_LINK, f.Subject.c_str());
      break;
    case FailedStep::DirectoryNotMade:
      show_plain_message(DIRECTORY_NOT_MADE, f.Subject.c_str());
      break;
    case FailedStep::TargetNotMade:
      // The viewer's own box for what could not be made, once.
      if (detailed)
        show_error(TARGET_NOT_MADE, f.Subject.c_str(), f.Reason.c_str());
      else if (f.Name.empty())
        show_plain_message(DIRECTORY_NOT_MADE, f.Subject.c_str());
      else
        show_error(EXPORT_FILE_NOT_CREATED, "");
      break;
  }
}

}  // namespace kelvora
