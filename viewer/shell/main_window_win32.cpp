/*
 * Creates and runs the viewer's main window. The window class carries the menu and a button-face
 * brush, and a status bar, a tree pane and a list pane are placed by Layout. The window procedure
 * sends sizing to layout_main_window, painting to the caption band, notifications from the tree
 * and list by control id, menu commands to the export, open, properties and about commands, and
 * mouse messages to the splitter. Layout, the caption bitmaps and the background brush are
 * file-level state set up during creation. exit_viewer frees them and ends the process, so Exit
 * and the close box never return to the message loop.
 */
#include "viewer/shell/main_window_win32.h"

#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>
#include <string>

#include "viewer/catalogue/panes_win32.h"
#include "viewer/extract/commands_win32.h"
#include "viewer/shell/about_win32.h"
#include "viewer/shell/splitter_win32.h"
#include "viewer/container/stored_values.h"
#include "viewer/resources/resource.h"
#include "viewer/base/app_instance_win32.h"
#include "viewer/base/handles_win32.h"
#include "viewer/base/pictures_win32.h"
#include "viewer/base/window_class_win32.h"
#include "viewer/container/viewer_file_win32.h"
#include "viewer/extract/temp_files.h"
#include "viewer/shell/main_layout.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {

HWND MainWindow = nullptr;
MainLayout Layout;

namespace {

// The caption band's pictures, flattened onto the window's colour when the
// window is created and freed at exit.
GdiBitmap FoldersCaption, FilesCaption, CaptionEnd;

// The child windows' ids are passed where CreateWindowExA takes a menu handle; WM_NOTIFY's wparam
// carries them back, which is how on_notify tells the tree from the list.
constexpr int STATUS_ID = 1;
constexpr int TREE_ID = 2;
constexpr int LIST_ID = 3;

void move_to(HWND window, const PANE_RECT& pane) {
  MoveWindow(window, pane.X, pane.Y, pane.Width, pane.Height, TRUE);
}

// A caption picture that fails to load or flatten leaves its target empty after its error, and
// draw_caption then paints a black block of that caption's width instead.
void on_create() {
  const COLORREF face = GetSysColor(COLOR_BTNFACE);
  const struct {
    int Resource;
    GdiBitmap* Target;
    MessageFor<> Failure;
  } captions[] = {{IDB_FOLDERS_CAPTION, &FoldersCaption, FOLDERS_CAPTION_NOT_LOADED},
                  {IDB_FILES_CAPTION, &FilesCaption, FILES_CAPTION_NOT_LOADED},
                  {IDB_CAPTION_END, &CaptionEnd, CAPTION_END_NOT_LOADED}};
  for (const auto& c : captions) {
    const GdiBitmap source(LoadBitmapA(AppInstance, MAKEINTRESOURCEA(c.Resource)));
    c.Target->reset(source ? flatten_bitmap(source.get(), face) : nullptr);
    if (!*c.Target) show_error(c.Failure);
  }
}

// WM_SIZE's lparam packs the client width in its low word and the height in its high word. The
// whole window is invalidated and painted at once so that the caption band follows the new pane
// widths.
void on_size(HWND window, LPARAM lparam) {
  layout_main_window(Layout, static_cast<std::uint32_t>(lparam));
  move_to(TreeWindow, Layout.TreePane);
  move_to(ListWindow, Layout.ListPane);
  move_to(StatusWindow, Layout.StatusPane);
  InvalidateRect(window, nullptr, TRUE);
  UpdateWindow(window);
}

// A tab drawn black where its caption bitmap could not be made.
void draw_caption(HDC dc, HBITMAP bitmap, int x, int width) {
  if (bitmap) {
    draw_bitmap(dc, bitmap, x, 0);
  } else {
    RECT r{x, 0, x + width, CAPTION_HEIGHT};
    FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  }
}

// Each caption is drawn as its picture, then a black fill between the caption_band edges, then the
// end piece, so the band stretches with its pane.
void on_paint(HWND window) {
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(window, &paint);
  const CaptionBand b = caption_band(Layout);
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  draw_caption(dc, FoldersCaption.get(), b.FoldersX, FOLDERS_CAPTION_WIDTH);
  RECT folders{b.FoldersFillLeft, 0, b.FoldersFillRight, CAPTION_HEIGHT};
  FillRect(dc, &folders, black);
  draw_caption(dc, CaptionEnd.get(), b.FoldersEndX, CAPTION_END_WIDTH);
  draw_caption(dc, FilesCaption.get(), b.FilesX, FILES_CAPTION_WIDTH);
  RECT files{b.FilesFillLeft, 0, b.FilesFillRight, CAPTION_HEIGHT};
  FillRect(dc, &files, black);
  draw_caption(dc, CaptionEnd.get(), b.FilesEndX, CAPTION_END_WIDTH);
  EndPaint(window, &paint);
}

// The help page lies under the web address's site.
std::string help_address() {
  const std::string site = WebsiteAddress.data();
  const std::size_t scheme = site.find("://");
  const std::size_t path = site.find('/', scheme == std::string::npos ? 0 : scheme + 3);
  return site.substr(0, path) + "/KelvoraHelp";
}

// For the list, right-click and double-click have their own handlers and every other code goes to
// file_list_notify. For the tree, only right-click, double-click and click are handled. Any other
// sender gets 0.
LRESULT on_notify(HWND window, WPARAM wparam, LPARAM lparam) {
  auto* notification = reinterpret_cast<NMHDR*>(lparam);
  if (wparam == LIST_ID) {
    switch (notification->code) {
      case NM_RCLICK:
        return list_context_menu(window, notification);
      case NM_DBLCLK:
        return list_double_click(window, notification);
    }
    return file_list_notify(window, notification);
  }
  if (wparam != TREE_ID) return 0;
  switch (notification->code) {
    case NM_RCLICK:
      return tree_context_menu(window, notification);
    case NM_DBLCLK:
      return tree_double_click(window, notification);
    case NM_CLICK:
      return tree_click(window, notification);
  }
  return 0;
}

void on_command(WPARAM wparam, LPARAM lparam) {
  switch (LOWORD(wparam)) {
    case CMD_PROPERTIES:
      command_properties(command_source(lparam));
      break;
    case CMD_OPEN_WITH:
      // Open With and View/Open share command_open, told apart by its first argument, true for
      // Open With.
      command_open(true, command_source(lparam));
      break;
    case CMD_EXPORT:
      command_export(command_source(lparam));
      break;
    case CMD_VIEW_OPEN:
      command_open(false, command_source(lparam));
      break;
    case CMD_ABOUT:
      run_about_box();
      break;
    case CMD_EXIT:
      // exit_viewer never returns, so no break is needed before the next case.
      exit_viewer();
    case CMD_HELP:
      ShellExecuteA(nullptr, "open", help_address().c_str(), nullptr, nullptr, SW_SHOW);
      break;
    case CMD_WEBSITE:
      ShellExecuteA(nullptr, "open", WebsiteAddress.data(), nullptr, nullptr, SW_SHOW);
      break;
    default:
      break;
  }
}

LRESULT CALLBACK main_window_proc(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_CREATE:
      on_create();
      return 0;
    case WM_SIZE:
      // WM_SIZE also arrives from inside CreateWindowExA, before the panes exist; until all three
      // are made, it is ignored.
      if (TreeWindow && ListWindow && StatusWindow) on_size(window, lparam);
      return 0;
    case WM_PAINT:
      on_paint(window);
      return 0;
    case WM_CLOSE:
      // exit_viewer never returns, so WM_CLOSE never reaches the WM_NOTIFY case.
      exit_viewer();
    case WM_NOTIFY:
      return on_notify(window, wparam, lparam);
    case WM_COMMAND:
      on_command(wparam, lparam);
      return 0;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
      splitter_mouse(window, message, lparam);
      return 0;
  }
  return DefWindowProcA(window, message, wparam, lparam);
}

}  // namespace

namespace {
// The window class's background brush; it must outlive the window, so run_main_window frees it
// only after the loop ends.
GdiBrush Background;
}  // namespace

namespace {

// A pane's control at its place, or null after the report.
HWND create_pane(const char* window_class, DWORD style, const PANE_RECT& pane, int id,
                 MessageFor<> failure) {
  // The control is a child of MainWindow, so MainWindow must already exist.
  HWND control = CreateWindowExA(
      0, window_class, "", style, pane.X, pane.Y, pane.Width, pane.Height, MainWindow,
      reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), AppInstance, nullptr);
  if (!control) show_error(failure);
  return control;
}

}  // namespace

// Layout is computed from the client size before the panes, since create_pane places them from it.
// On the first failure it returns 0 and leaves the windows already made in place.
int create_main_window() {
  Background.reset(CreateSolidBrush(GetSysColor(COLOR_BTNFACE)));
  register_window_class("ScreenTwoClass", main_window_proc, Background.get(),
                        MAKEINTRESOURCEA(IDM_MAIN_MENU));

  MainWindow = CreateWindowExA(0, "ScreenTwoClass", "Viewer", WS_OVERLAPPEDWINDOW, CW_USEDEFAULT,
                               CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr,
                               AppInstance, nullptr);
  if (!MainWindow) {
    show_error(MAIN_WINDOW_NOT_CREATED);
    return 0;
  }
  RECT client;
  GetClientRect(MainWindow, &client);
  Layout = initial_layout(client.right - client.left, client.bottom - client.top);

  // Registers the tree, list and bar classes; this must come before the status bar and panes are
  // created.
  INITCOMMONCONTROLSEX controls{sizeof controls,
                                ICC_TREEVIEW_CLASSES | ICC_LISTVIEW_CLASSES | ICC_BAR_CLASSES};
  InitCommonControlsEx(&controls);

  StatusWindow = CreateStatusWindowA(WS_CHILD | WS_VISIBLE, "Ready.", MainWindow, STATUS_ID);
  if (!StatusWindow) {
    show_error(STATUS_WINDOW_NOT_CREATED);
    return 0;
  }
  TreeWindow =
      create_pane("SysTreeView32", 0x50800003, Layout.TreePane, TREE_ID, TREE_WINDOW_NOT_CREATED);
  if (!TreeWindow) return 0;
  SendMessageA(TreeWindow, TVM_SETBKCOLOR, 0, 0xFFF0F0);
  SendMessageA(TreeWindow, TVM_SETTEXTCOLOR, 0, 0xFF0000);
  SendMessageA(TreeWindow, TVM_SETLINECOLOR, 0, 0xFF6464);
  ListWindow =
      create_pane("SysListView32", 0x50A00001, Layout.ListPane, LIST_ID, LIST_WINDOW_NOT_CREATED);
  if (!ListWindow) return 0;
  register_splitter_class();
  add_list_columns();

  UpdateWindow(MainWindow);
  ShowWindow(MainWindow, SW_SHOWMAXIMIZED);
  // The catalogue is loaded only after the window is shown, and a failed load also gives 0.
  return load_catalogue_into(TreeWindow) ? 1 : 0;
}

int run_main_window() {
  if (!create_main_window()) return 0;
  MSG msg;
  // GetMessageA returns 0 for WM_QUIT and -1 on error, so either one ends the loop.
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  Background.reset();
  return 1;
}

void exit_viewer() {
  // When FLAG_CLEAR_RECENT is set, passing null to SHAddToRecentDocs clears the shell's
  // recent-documents list.
  if (Viewer.Settings.Flags & FLAG_CLEAR_RECENT) SHAddToRecentDocs(SHARD_PATHA, nullptr);
  delete_temp_files(TempFiles);
  TreeImages.reset();
  free_catalogue(Cat);
  for (GdiBitmap* bitmap : {&FoldersCaption, &FilesCaption, &CaptionEnd}) bitmap->reset();
  // PostQuitMessage only posts; std::exit ends the process before any loop can read the quit
  // message.
  PostQuitMessage(0);
  std::exit(0);
}

}  // namespace kelvora
