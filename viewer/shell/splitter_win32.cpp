/*
 * Lets the user drag the strip between the tree and the list. Hovering over it shows the splitter
 * cursor. A press captures the mouse and shows a popup drag bar, and moves slide the bar and
 * record its x in Layout.SplitterPane.X. The release destroys the bar and runs the main window's
 * size handling again. The drag runs its own message loop inside begin_splitter_drag, which also
 * dispatches the main window's messages. register_splitter_class must run before any drag so the
 * bar's class exists.
 */
#include "viewer/shell/splitter_win32.h"

#include <windowsx.h>

#include "viewer/base/app_instance_win32.h"
#include "viewer/base/handles_win32.h"
#include "viewer/base/window_class_win32.h"
#include "viewer/resources/resource.h"
#include "viewer/shell/main_layout.h"
#include "viewer/shell/main_window_win32.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {
namespace {

// True from a press on the strip until the button is released.
bool SplitterDragging = false;
HWND DragBar = nullptr;
HCURSOR SplitterCursor = nullptr;  // over the strip and while dragging

LRESULT CALLBACK drag_bar_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_DESTROY:
      PostQuitMessage(0);  // ends the drag's own loop
      return 0;
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      const GdiBrush face(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
      // Leaves a one-pixel border in the class's black background brush.
      RECT inner{1, 1, Layout.SplitterPane.Width - 1, Layout.SplitterPane.Height - 1};
      FillRect(dc, &inner, face.get());
      EndPaint(window, &paint);
      return 0;
    }
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

// The bar is a popup placed in screen coordinates, so main-window client points are converted.
POINT screen_point(int x, int y) {
  POINT p{x, y};
  ClientToScreen(MainWindow, &p);
  return p;
}

void begin_splitter_drag() {
  // Starts at the tree pane's right edge, where the strip begins.
  const POINT at = screen_point(Layout.TreePane.X + Layout.TreePane.Width, Layout.TreePane.Y);
  DragBar = CreateWindowExA(WS_EX_APPWINDOW, "SplitterWnd", "", WS_POPUP, at.x, at.y,
                            Layout.SplitterPane.Width, Layout.SplitterPane.Height, MainWindow,
                            nullptr, AppInstance, nullptr);
  if (!DragBar) {
    show_error(DRAG_BAR_NOT_CREATED);
    return;
  }
  UpdateWindow(DragBar);
  ShowWindow(DragBar, SW_SHOW);
  MSG msg;
  // This loop is running when WM_LBUTTONUP arrives, and only the bar's WM_DESTROY, sent from
  // end_splitter_drag, posts the quit that ends it.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

bool move_drag_bar(int x) {
  // A refused x moves nothing, and the caller then leaves SplitterPane.X unchanged.
  if (!drag_bar_allowed(Layout, x)) return false;
  const POINT at = screen_point(x, Layout.TreePane.Y);
  if (DragBar)
    MoveWindow(DragBar, at.x, at.y, Layout.SplitterPane.Width, Layout.SplitterPane.Height, TRUE);
  return true;
}

void end_splitter_drag() {
  if (DragBar) DestroyWindow(DragBar);
  DragBar = nullptr;
  const int left = Layout.TreePane.X + Layout.TreePane.Width;
  // Repaints a 4-pixel strip at the tree's right edge; TreePane still holds the old layout here,
  // because WM_SIZE is sent afterwards.
  RECT strip{left, Layout.TreePane.Y, left + 4, Layout.TreePane.Y + Layout.TreePane.Height};
  InvalidateRect(MainWindow, &strip, TRUE);
  UpdateWindow(MainWindow);
}

HCURSOR arrow() { return LoadCursorA(nullptr, MAKEINTRESOURCEA(32512)); }

}  // namespace

void register_splitter_class() {
  SplitterCursor = LoadCursorA(AppInstance, MAKEINTRESOURCEA(IDC_SPLITTER));
  if (!register_window_class("SplitterWnd", drag_bar_proc,
                             static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH))))
    show_error(SPLITTER_NOT_REGISTERED);
}

bool splitter_mouse(HWND window, UINT message, LPARAM lparam) {
  const int x = GET_X_LPARAM(lparam), y = GET_Y_LPARAM(lparam);
  switch (message) {
    case WM_MOUSEMOVE:
      if (SplitterDragging) {
        if (move_drag_bar(x)) Layout.SplitterPane.X = x;
      } else {
        SetCursor(splitter_hit(Layout, x, y) ? SplitterCursor : arrow());
      }
      return true;
    case WM_LBUTTONDOWN:
      if (SplitterDragging) return true;
      if (splitter_hit(Layout, x, y)) {
        SplitterDragging = true;
        SetCursor(SplitterCursor);
        // Capture is taken before the nested loop starts, so moves and the release outside the
        // window still reach it.
        SetCapture(window);
        begin_splitter_drag();
      } else {
        SplitterDragging = false;
        SetCursor(arrow());
      }
      return true;
    case WM_LBUTTONUP:
      if (!SplitterDragging) return true;
      SetCursor(arrow());
      end_splitter_drag();
      // The stored client size is sent back through WM_SIZE so the panes are placed again after
      // the new splitter x. Each value is cut to 16 bits, the width WM_SIZE's lparam gives it.
      SendMessageA(window, WM_SIZE, 0,
                   MAKELPARAM(static_cast<WORD>(Layout.ClientWidth),
                              static_cast<WORD>(Layout.ClientHeight)));
      SplitterDragging = false;
      ReleaseCapture();
      return true;
  }
  return false;
}

}  // namespace kelvora
