#include "viewer/startup/dialogs_win32.h"

#include <windows.h>

#include <string>
#include <vector>

#include "viewer/container/password.h"
#include "viewer/resources/resource.h"
#include "viewer/base/app_instance_win32.h"
#include "viewer/container/viewer_file_win32.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {
namespace {

std::string dialog_text(HWND dialog, int control) {
  HWND field = GetDlgItem(dialog, control);
  const int length = GetWindowTextLengthA(field);
  std::vector<char> text(static_cast<std::size_t>(length) + 2, '\0');
  GetWindowTextA(field, text.data(), length + 1);
  return text.data();
}

// A start-up dialog's result: whether start-up goes on.
constexpr INT_PTR GO_ON = 1;
constexpr INT_PTR CANCEL = 0;

// Ends a start-up dialog so that the viewer ends after the start screen.
INT_PTR cancel_start(HWND dialog) {
  EndDialog(dialog, CANCEL);
  return TRUE;
}

INT_PTR CALLBACK password_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      return TRUE;
    case WM_PAINT:
      // Each paint puts the keyboard focus into the password field.
      SetFocus(GetDlgItem(dialog, IDC_PASSWORD));
      return FALSE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK: {
          const std::string entered = dialog_text(dialog, IDC_PASSWORD);
          switch (check_password(Viewer.Settings, entered)) {
            case PasswordResult::Correct:
              EndDialog(dialog, GO_ON);
              return TRUE;
            case PasswordResult::TooLong:
              show_error(PASSWORD_TOO_LONG);
              return TRUE;
            case PasswordResult::Incorrect:
              break;
          }
          if (ask_yes_no(PASSWORD_RETRY) != ANSWER_YES) return cancel_start(dialog);
          return TRUE;
        }
        case IDCANCEL:
          return cancel_start(dialog);
      }
      return FALSE;
  }
  return FALSE;
}

INT_PTR CALLBACK licence_dialog_proc(HWND dialog, UINT message, WPARAM wparam, LPARAM) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, IDC_LICENCE_TEXT,
                      Viewer.LicenceText ? Viewer.LicenceText->c_str() : "");
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          EndDialog(dialog, GO_ON);
          return TRUE;
        case IDCANCEL:
          return cancel_start(dialog);
      }
      return FALSE;
    case WM_CLOSE:
      return cancel_start(dialog);
  }
  return FALSE;
}

}  // namespace

// Only the user's choice cancels: a dialog the system could not show (-1)
// lets start-up go on, as it always has.
bool run_password_dialog() {
  return DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_PASSWORD), nullptr, password_dialog_proc,
                         0) != CANCEL;
}

bool run_licence_dialog() {
  return DialogBoxParamA(AppInstance, MAKEINTRESOURCEA(IDD_LICENCE), nullptr, licence_dialog_proc,
                         0) != CANCEL;
}

}  // namespace kelvora
