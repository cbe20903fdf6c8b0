// The viewer's Windows front end in-process: real dialogs and windows,
// driven by a CBT hook and by messages, read back through the controls.
#include <windows.h>
#include <commctrl.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <regex>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/test_support.h"
#include "viewer/catalogue/panes_win32.h"
#include "viewer/catalogue/properties.h"
#include "viewer/container/assets_win32.h"
#include "viewer/container/password.h"
#include "viewer/container/stored_values.h"
#include "viewer/shell/main_window_win32.h"
#include "viewer/base/pictures_win32.h"
#include "viewer/extract/commands_win32.h"
#include "viewer/resources/resource.h"
#include "viewer/base/app_instance_win32.h"
#include "viewer/container/viewer_file_win32.h"
#include "viewer/catalogue/catalogue.h"
#include "viewer/shell/main_layout.h"
#include "viewer/startup/dialogs_win32.h"
#include "viewer/startup/message_boxes_win32.h"
#include "viewer/shell/about.h"
#include "writer/writer.h"

namespace kelvora {
namespace {

// Answers each dialog or message box as it activates, in order, and notes
// "caption|text" of each (the text of a message box, empty for a dialog).
struct DialogScript {
  // Run front first, one per activated dialog. Once this is empty, later dialogs are neither
  // answered nor noted: they stay queued in Activated until Scripted's destructor clears it.
  std::deque<std::function<void(HWND)>> Steps;
  // One entry per answered window: its caption, "|", then the text of control 0xFFFF. A dialog
  // without that control gives an empty text, as in "Enter password:|".
  std::vector<std::string> Seen;
};
// Set only while a Scripted lives. The hook and the timer both do nothing while it is null.
DialogScript* Script = nullptr;
// Kept for CallNextHookEx and for the unhook in Scripted's destructor.
HHOOK Hook = nullptr;

// Dialog windows that have activated but have not yet been answered, in activation order. on_cbt
// never adds a window that is already waiting here.
std::deque<HWND> Activated;

// Runs inside the box's own modal loop, once its controls are filled.
void CALLBACK on_timer(HWND, UINT, UINT_PTR timer, DWORD) {
  // The timer is a thread timer with no window, so every SetTimer call makes a new one. Killing it
  // here makes each fire once. The first timer to fire drains the whole queue, and later timers
  // find it empty.
  KillTimer(nullptr, timer);
  while (Script && !Activated.empty() && !Script->Steps.empty()) {
    HWND window = Activated.front();
    Activated.pop_front();
    // A window destroyed between its activation and the timer is dropped without using up a step.
    if (!IsWindow(window)) continue;
    char caption[256] = {}, text[1024] = {};
    GetWindowTextA(window, caption, sizeof caption);
    GetDlgItemTextA(window, 0xFFFF, text, sizeof text);
    Script->Seen.push_back(std::string(caption) + "|" + text);
    // The step is taken off the queue before it runs, so each step is used exactly once.
    auto step = std::move(Script->Steps.front());
    Script->Steps.pop_front();
    step(window);
  }
}

// HCBT_ACTIVATE arrives before the window is active, possibly before its controls are filled. The
// answer is therefore deferred by a 50 ms timer, which fires inside the box's own modal loop. Only
// class "#32770" is queued, which covers dialogs and message boxes.
LRESULT CALLBACK on_cbt(int code, WPARAM wparam, LPARAM lparam) {
  if (code == HCBT_ACTIVATE && Script) {
    HWND window = reinterpret_cast<HWND>(wparam);
    char cls[64] = {};
    GetClassNameA(window, cls, sizeof cls);
    if (std::string(cls) == "#32770" &&
        std::find(Activated.begin(), Activated.end(), window) == Activated.end()) {
      Activated.push_back(window);
      SetTimer(nullptr, 0, 50, on_timer);
    }
  }
  // Every event is passed on, whether it was queued or not.
  return CallNextHookEx(Hook, code, wparam, lparam);
}

// Installs the hook for the lifetime of the object. The dialogs under test must be shown on this
// thread inside that scope. The destructor clears the script and the queue so the next test starts
// with neither.
class Scripted {
 public:
  explicit Scripted(DialogScript& script) {
    Script = &script;
    // A thread-local CBT hook needs no module handle, only the current thread's id.
    Hook = SetWindowsHookExA(WH_CBT, on_cbt, nullptr, GetCurrentThreadId());
  }
  ~Scripted() {
    UnhookWindowsHookEx(Hook);
    Script = nullptr;
    Activated.clear();
  }
};

// Posted rather than sent, as a real click would be: the dialog handles the command in its own
// loop after the step has returned.
void press(HWND dialog, int button) {
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
               reinterpret_cast<LPARAM>(GetDlgItem(dialog, button)));
}
// Types into control 1001, where the password dialog reads its text, then presses OK.
std::function<void(HWND)> type_and_ok(std::string password) {
  return [password](HWND dialog) {
    SetDlgItemTextA(dialog, 1001, password.c_str());
    press(dialog, IDOK);
  };
}
// For example, answer(IDNO) declines the retry box.
std::function<void(HWND)> answer(int button) {
  return [button](HWND box) { press(box, button); };
}

// The whole key is zeroed first so no byte of an earlier test's key lies past the check block.
// run_password_dialog compares what is typed against this block. After the right password,
// content_key() holds the password itself.
void set_check_block(const std::string& password) {
  Viewer.Settings.ContentKey.fill('\0');
  const auto block = password_check_block(password);
  std::memcpy(Viewer.Settings.ContentKey.data(), block.data(), block.size());
}

// The Seen entry expected for the retry message box: its caption, "|", then its text with the
// CR-LF pairs.
const char* const RETRY =
    "Password Incorrect.|Password incorrect, do you want to try again?\r\n\r\n( case sensitive "
    "- make sure \"CAPS LOCK\" is not on )";

// Each start-up dialog returns whether start-up goes on.
TEST(PasswordDialog, TheRightPasswordBecomesTheContentKey) {
  set_check_block("Secret");
  bool cancelled = true;
  DialogScript script;
  script.Steps = {type_and_ok("Secret")};
  {
    Scripted scripted(script);
    // run_password_dialog returns false when start-up should stop, so cancelled is its negation.
    cancelled = !run_password_dialog();
  }
  EXPECT_FALSE(cancelled);
  // A matching password replaces the check block with the password as the content key.
  EXPECT_STREQ(Viewer.Settings.content_key(), "Secret");
  EXPECT_EQ(script.Seen, std::vector<std::string>{"Enter password:|"});
}

TEST(PasswordDialog, AWrongPasswordAndNoCancel) {
  set_check_block("Secret");
  bool cancelled = false;
  DialogScript script;
  // "secret" differs from "Secret" only in case and is rejected. The second step answers No to the
  // retry box, which ends the dialog as cancelled.
  script.Steps = {type_and_ok("secret"), answer(IDNO)};
  {
    Scripted scripted(script);
    cancelled = !run_password_dialog();
  }
  EXPECT_TRUE(cancelled);
  ASSERT_EQ(script.Seen.size(), 2u);
  // The first entry is the password dialog; the second is the retry box.
  EXPECT_EQ(script.Seen[1], RETRY);
}

TEST(PasswordDialog, CancelCancels) {
  set_check_block("Secret");
  bool cancelled = false;
  DialogScript script;
  // The Cancel button alone, with no password typed, is enough to cancel.
  script.Steps = {answer(IDCANCEL)};
  {
    Scripted scripted(script);
    cancelled = !run_password_dialog();
  }
  EXPECT_TRUE(cancelled);
}

TEST(LicenceDialog, ShowsTheTextAndTheCloseBoxDeclines) {
  Viewer.LicenceText = "Terms of use\r\nSecond line";
  std::string shown;
  // Two passes: the close box declines, OK accepts. Each pass has its own script and hook.
  for (bool accept : {false, true}) {
    bool cancelled = accept;
    DialogScript script;
    // The text of control 1000 is read before answering, while the dialog still exists.
    script.Steps = {[&](HWND dialog) {
      char text[256] = {};
      GetDlgItemTextA(dialog, 1000, text, sizeof text);
      shown = text;
      if (accept)
        press(dialog, IDOK);
      else
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
    }};
    {
      Scripted scripted(script);
      cancelled = !run_licence_dialog();
    }
    EXPECT_EQ(shown, "Terms of use\r\nSecond line");
    EXPECT_EQ(cancelled, !accept);
    EXPECT_EQ(script.Seen, std::vector<std::string>{"End User Licence Agreement|"});
  }
}

// A 24-bit bitmap of the given pixels in one row.
HBITMAP row_bitmap(HDC dc, const std::vector<COLORREF>& pixels) {
  // A bitmap one pixel high, compatible with the given DC. It is deselected before its DC is
  // deleted so it outlives the DC and can be selected elsewhere.
  HBITMAP bitmap = CreateCompatibleBitmap(dc, static_cast<int>(pixels.size()), 1);
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  for (std::size_t i = 0; i < pixels.size(); ++i)
    SetPixel(memory, static_cast<int>(i), 0, pixels[i]);
  SelectObject(memory, old);
  DeleteDC(memory);
  return bitmap;
}

// Reads back the first count pixels of row 0, selecting the bitmap into a memory DC of its own.
std::vector<COLORREF> pixels_of(HDC dc, HBITMAP bitmap, int count) {
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, bitmap);
  std::vector<COLORREF> pixels;
  for (int i = 0; i < count; ++i) pixels.push_back(GetPixel(memory, i, 0));
  SelectObject(memory, old);
  DeleteDC(memory);
  return pixels;
}

TEST(Pictures, OnlyTheExactKeyColourIsTransparentAndTheBitmapStaysAsItWas) {
  HDC screen = GetDC(nullptr);
  // close_by is one step off the key in red only, so an approximate colour match would wrongly
  // make it transparent.
  const COLORREF key = RGB(255, 0, 255), close_by = RGB(254, 0, 255), blue = RGB(0, 0, 255);
  HBITMAP source = row_bitmap(screen, {key, close_by, blue, key});
  HBITMAP target = row_bitmap(screen, {RGB(9, 9, 9), RGB(9, 9, 9), RGB(9, 9, 9), RGB(9, 9, 9)});
  HDC memory = CreateCompatibleDC(screen);
  HGDIOBJ old = SelectObject(memory, target);
  // The target is all RGB(9, 9, 9). After drawing, only the key pixels at 0 and 3 keep that
  // colour; the others take the source's colour.
  draw_transparent(memory, source, 0, 0, key);
  SelectObject(memory, old);
  DeleteDC(memory);
  EXPECT_EQ(pixels_of(screen, target, 4),
            (std::vector<COLORREF>{RGB(9, 9, 9), close_by, blue, RGB(9, 9, 9)}));
  // The source is read back after drawing to show that draw_transparent left its pixels unchanged.
  EXPECT_EQ(pixels_of(screen, source, 4), (std::vector<COLORREF>{key, close_by, blue, key}));

  // Flattened onto a colour: the magenta pixels take the colour.
  HBITMAP flat = flatten_bitmap(source, RGB(10, 200, 30));
  ASSERT_NE(flat, nullptr);
  EXPECT_EQ(pixels_of(screen, flat, 4),
            (std::vector<COLORREF>{RGB(10, 200, 30), close_by, blue, RGB(10, 200, 30)}));
  // A bitmap of key pixels only, flattened, becomes a solid fill of the given colour.
  HBITMAP all_key = row_bitmap(screen, {key, key});
  HBITMAP filled = flatten_bitmap(all_key, RGB(1, 2, 3));
  EXPECT_EQ(pixels_of(screen, filled, 2), (std::vector<COLORREF>{RGB(1, 2, 3), RGB(1, 2, 3)}));
  for (HBITMAP b : {source, target, flat, all_key, filled}) DeleteObject(b);
  ReleaseDC(nullptr, screen);
}

// The start-up assets: a picture whose copy fails goes on without a box; a
// font that cannot be read or allocated ends start-up after its one box.
TEST(StartupAssets, AFontThatCannotBeHadEndsStartUpAPictureCopyThatFailsDoesNot) {
  // The CD carries a 5000-byte logo and a 4000-byte font, so both start-up assets are read from
  // the viewer file.
  test::TempDir dir;
  CdDescription cd;
  cd.Items = {test::root_item(), test::file_item(2, 1, "a.txt", "alpha")};
  cd.Logo = test::pattern_bytes(5000, 6);
  cd.Font = test::pattern_bytes(4000, 7);
  const WrittenCd written = write_cd(cd, dir.path());
  ASSERT_TRUE(load_viewer_file(written.ViewerPath.string(), Viewer));
  // Cut inside the logo: its copy runs short, and the font cannot be read.
  std::filesystem::resize_file(written.ViewerPath,
                               region_span(Viewer.Trailer, Region::Logo).Offset + 100);
  {
    test::MessageRecorder recorder;
    // The shortened logo copy gives no box of its own. The one message comes from the unreadable
    // font, and start-up ends.
    EXPECT_FALSE(load_startup_pictures_and_font());
    EXPECT_EQ(recorder.lines(),
              std::vector<std::string>{"Error: (522524)|Cannot read the viewer file. Aborting."});
  }
  if (sizeof(void*) == 4) {
    // More than a 32-bit program can hold (the region is taken to fit the
    // file): the allocation's own message, and start-up ends.
    Viewer.Settings.Flags &= ~FLAG_LOGO;
    // 0xF0000000 is 4026531840 bytes, about 3.75 GiB. FileLength 0x100001000 is larger, so the
    // region passes the fit check and the allocation itself fails. Clearing FLAG_LOGO keeps the
    // logo out of this second run.
    Viewer.Trailer.FontSize = 0xF0000000u;
    Viewer.FileLength = 0x1'0000'0000ull + 0x1000;
    test::MessageRecorder recorder;
    EXPECT_FALSE(load_startup_pictures_and_font());
    EXPECT_EQ(recorder.lines(),
              std::vector<std::string>{"Error: (135235)|Cannot Allocate Custom Font."});
  }
  // Viewer is global; resetting it keeps this test's truncated state from reaching the next test.
  Viewer = ViewerFile{};
}

// Each test below has a main window of its own, on a CD written once for
// them all: nothing one test does to its window (a selection, the
// splitter, the list's rows) reaches the next.
class MainWindowTest : public ::testing::Test {
 protected:
  // The directory is static so the written CD outlives this function for the whole suite.
  static void SetUpTestSuite() {
    static test::TempDir dir;
    CdDescription cd;
    // File sizes 1 + 2 + 1536 + 2 + 1 give the 1542 bytes of the status bar. The three folders are
    // Letters, Deep and Deeper; the five files are the five file items.
    cd.Items = {test::root_item(),
                test::folder_item(2, 1, "Letters"),
                test::file_item(3, 2, "beta", "b"),
                test::file_item(4, 2, "Alpha", "aa"),
                test::file_item(5, 2, "alpha2.txt", std::string(1536, 'x')),
                test::file_item(6, 2, "Beta", "bb"),
                test::folder_item(7, 1, "Deep"),
                test::folder_item(8, 7, "Deeper"),
                test::file_item(9, 1, "top.doc", "t")};
    ViewerPath = write_cd(cd, dir.path()).ViewerPath.string();
    // Window classes and resources are taken from the test executable's own module.
    AppInstance = GetModuleHandleA(nullptr);
    // The icons and frames live for the whole run, as in the viewer.
    ASSERT_TRUE(load_icons_and_frames());
  }

  // The viewer file is reloaded for each test, since TearDown resets Viewer. create_main_window
  // gives 1 on success.
  void SetUp() override {
    ASSERT_TRUE(load_viewer_file(ViewerPath, Viewer));
    ASSERT_EQ(create_main_window(), 1);
  }

  // Undoes what create_main_window made, as the viewer's exit would.
  void TearDown() override {
    // The list would destroy its image list with itself; the pane owns it.
    if (ListWindow) SendMessageA(ListWindow, LVM_SETIMAGELIST, LVSIL_SMALL, 0);
    // Unregistering a class fails while a window of that class still exists, so the window is
    // destroyed first.
    if (MainWindow) DestroyWindow(MainWindow);
    UnregisterClassA("SplitterWnd", AppInstance);
    UnregisterClassA("ScreenTwoClass", AppInstance);
    // The handles are nulled so a later test cannot reach a destroyed window through the globals.
    MainWindow = StatusWindow = TreeWindow = ListWindow = nullptr;
    TreeImages.reset();
    free_catalogue(Cat);
    FileList.clear();
    Viewer = ViewerFile{};
  }

  static inline std::string ViewerPath;

  // Only the expanded bit is requested, so *state holds TVIS_EXPANDED or 0.
  static std::string tree_label(HTREEITEM item, UINT* state = nullptr) {
    char text[256] = {};
    TVITEMA tv{};
    tv.mask = TVIF_TEXT | TVIF_STATE | TVIF_HANDLE;
    tv.stateMask = TVIS_EXPANDED;
    tv.hItem = item;
    tv.pszText = text;
    tv.cchTextMax = sizeof text;
    SendMessageA(TreeWindow, TVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&tv));
    if (state) *state = tv.state;
    return text;
  }
  // With a null item and TVGN_ROOT this gives the tree's first root.
  static HTREEITEM next(HTREEITEM item, UINT how) {
    return reinterpret_cast<HTREEITEM>(
        SendMessageA(TreeWindow, TVM_GETNEXTITEM, how, reinterpret_cast<LPARAM>(item)));
  }
  // Reads the text of column `column` in row `row`. For example, column 1 is the size text.
  static std::string cell(int row, int column) {
    char text[256] = {};
    LVITEMA item{};
    item.iSubItem = column;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(ListWindow, LVM_GETITEMTEXTA, static_cast<WPARAM>(row),
                 reinterpret_cast<LPARAM>(&item));
    return text;
  }
  // TVM_GETITEMRECT takes the item handle in the first bytes of the RECT, and TRUE asks for the
  // label's rectangle only. NM_CLICK carries no item or point, so the cursor is first placed on
  // the label, 5 pixels in from its left edge.
  static void click(HTREEITEM item) {
    RECT rect{};
    std::memcpy(&rect, &item, sizeof item);
    SendMessageA(TreeWindow, TVM_GETITEMRECT, TRUE, reinterpret_cast<LPARAM>(&rect));
    POINT p{rect.left + 5, (rect.top + rect.bottom) / 2};
    ClientToScreen(TreeWindow, &p);
    SetCursorPos(p.x, p.y);
    NMHDR notification{TreeWindow, 2, static_cast<UINT>(NM_CLICK)};
    SendMessageA(MainWindow, WM_NOTIFY, 2, reinterpret_cast<LPARAM>(&notification));
  }
};

TEST_F(MainWindowTest, TheTreeMirrorsTheCatalogueAndTheStatusBarHasTheTotals) {
  char title[64] = {};
  GetWindowTextA(MainWindow, title, sizeof title);
  EXPECT_STREQ(title, "Viewer");
  char status[256] = {};
  GetWindowTextA(StatusWindow, status, sizeof status);
  EXPECT_STREQ(status, show_totals(Cat.Totals).c_str());
  // 1542 / 1024 = 1.506, shown as 1.51 KB. In MB it rounds to 0.00.
  EXPECT_STREQ(status, "1542 Bytes - 1.51 KB - 0.00 MB - 3 Folders - 5 Files");

  HTREEITEM root = next(nullptr, TVGN_ROOT);
  UINT state = 0;
  EXPECT_EQ(tree_label(root, &state), "Kelvora");
  EXPECT_TRUE(state & TVIS_EXPANDED) << "the first CD root starts expanded";
  HTREEITEM letters = next(root, TVGN_CHILD);
  EXPECT_EQ(tree_label(letters), "Letters");
  HTREEITEM deep = next(letters, TVGN_NEXT);
  EXPECT_EQ(tree_label(deep, &state), "Deep");
  // Only the first CD root starts expanded; Deep does not.
  EXPECT_FALSE(state & TVIS_EXPANDED);
  EXPECT_EQ(tree_label(next(deep, TVGN_CHILD)), "Deeper");
  EXPECT_EQ(next(root, TVGN_NEXT), nullptr);
  EXPECT_EQ(tree_item_entry(TreeWindow, letters), 1u);
}

TEST_F(MainWindowTest, AClickListsTheFolderFilesInFirstLetterOrder) {
  HTREEITEM letters = next(next(nullptr, TVGN_ROOT), TVGN_CHILD);
  click(letters);
  // The list is in first-letter order, case ignored. Within one letter it keeps catalogue order:
  // Alpha (item 4) before alpha2.txt (item 5), and beta (item 3) before Beta (item 6).
  ASSERT_EQ(SendMessageA(ListWindow, LVM_GETITEMCOUNT, 0, 0), 4);
  EXPECT_EQ(cell(0, 0), "Alpha");
  EXPECT_EQ(cell(1, 0), "alpha2.txt");
  EXPECT_EQ(cell(2, 0), "beta");
  EXPECT_EQ(cell(3, 0), "Beta");
  // 1536 / 1024 = 1.50 kb.
  EXPECT_EQ(cell(1, 1), "1536 bytes ( 1.50 kb/0.00 MB )");
  EXPECT_EQ(reinterpret_cast<HTREEITEM>(SendMessageA(TreeWindow, TVM_GETNEXTITEM, TVGN_CARET, 0)),
            letters);

  // Another folder replaces every row; an empty one empties the pane.
  click(next(nullptr, TVGN_ROOT));
  // The root holds a single file of its own, top.doc. Deep holds only a folder, so clicking it
  // leaves no rows.
  ASSERT_EQ(SendMessageA(ListWindow, LVM_GETITEMCOUNT, 0, 0), 1);
  EXPECT_EQ(cell(0, 0), "top.doc");
  click(next(letters, TVGN_NEXT));
  EXPECT_EQ(SendMessageA(ListWindow, LVM_GETITEMCOUNT, 0, 0), 0);
}

// At 1000 x 700 the tree starts at y 21 and ends at 670 (21 + 649), where the 16-pixel status pane
// begins. The tree is 495 wide and the splitter 5, so the list starts at 500.
TEST_F(MainWindowTest, TheLayoutFollowsTheSizeMessage) {
  SendMessageA(MainWindow, WM_SIZE, 0, MAKELPARAM(1000, 700));
  auto placed = [](HWND control) {
    RECT r;
    GetWindowRect(control, &r);
    MapWindowPoints(nullptr, MainWindow, reinterpret_cast<POINT*>(&r), 2);
    return r;
  };
  const RECT tree = placed(TreeWindow), list = placed(ListWindow);
  EXPECT_EQ(tree.left, 0);
  EXPECT_EQ(tree.top, 21);
  EXPECT_EQ(tree.right - tree.left, 495);
  EXPECT_EQ(tree.bottom - tree.top, 649);
  EXPECT_EQ(list.left, 500);
  EXPECT_EQ(list.right - list.left, 500);
  EXPECT_EQ(Layout.StatusPane, (PANE_RECT{1, 0, 670, 999, 16}));
  // A height-only change keeps a dragged splitter.
  Layout.SplitterPane.X = 300;
  SendMessageA(MainWindow, WM_SIZE, 0, MAKELPARAM(1000, 600));
  EXPECT_EQ(placed(TreeWindow).right, 300);
  EXPECT_EQ(placed(ListWindow).left, 305);
}

// Each item becomes "text:id", with ":grey" added when it is greyed. The menu is destroyed here,
// so each call needs a freshly built menu.
std::vector<std::string> menu_items(HMENU menu) {
  std::vector<std::string> items;
  for (int i = 0; i < GetMenuItemCount(menu); ++i) {
    char text[64] = {};
    GetMenuStringA(menu, static_cast<UINT>(i), text, sizeof text, MF_BYPOSITION);
    const UINT state = GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION);
    items.push_back(std::string(text) + ":" + std::to_string(GetMenuItemID(menu, i)) +
                    ((state & MF_GRAYED) ? ":grey" : ""));
  }
  DestroyMenu(menu);
  return items;
}

TEST_F(MainWindowTest, ContextMenusHaveTheirItemsAndGreyExportWhenItIsNotAllowed) {
  const std::uint32_t flags = Viewer.Settings.Flags;
  // Both flag states are tried explicitly; the CD's own flags are restored at the end.
  Viewer.Settings.Flags = flags & ~FLAG_NO_EXPORT;
  EXPECT_EQ(menu_items(build_tree_menu()),
            (std::vector<std::string>{"Export:7656", "Properties:7654"}));
  EXPECT_EQ(menu_items(build_list_menu()),
            (std::vector<std::string>{"View/Open:7657", "View/Open With...:7655", "Export:7656",
                                      "Properties:7654"}));
  Viewer.Settings.Flags = flags | FLAG_NO_EXPORT;
  EXPECT_EQ(menu_items(build_tree_menu()),
            (std::vector<std::string>{"Export:7656:grey", "Properties:7654"}));
  EXPECT_EQ(menu_items(build_list_menu())[2], "Export:7656:grey");
  Viewer.Settings.Flags = flags;
}

// Opens Properties from the pane's menu (none: from no pane) and returns
// the four lines it shows.
std::vector<std::string> properties_shown(HWND pane) {
  // The command is sent, not posted, so the modal Properties dialog runs and closes inside
  // SendMessageA before the lines are returned.
  std::vector<std::string> lines;
  DialogScript script;
  script.Steps = {[&](HWND dialog) {
    // Read in this order: type, size, name, encryption.
    for (int id : {IDC_PROP_TYPE, IDC_PROP_SIZE, IDC_PROP_NAME, IDC_PROP_ENCRYPTION}) {
      char text[512] = {};
      GetDlgItemTextA(dialog, id, text, sizeof text);
      lines.push_back(text);
    }
    press(dialog, IDCANCEL);
  }};
  // Lives to the end of the function, so the hook is removed once the dialog has closed.
  Scripted scripted(script);
  SendMessageA(MainWindow, WM_COMMAND, CMD_PROPERTIES, reinterpret_cast<LPARAM>(pane));
  return lines;
}

TEST_F(MainWindowTest, PropertiesDescribeTheTreeSelectionOrTheFirstSelectedRow) {
  HTREEITEM root = next(nullptr, TVGN_ROOT);
  click(root);
  EXPECT_EQ(properties_shown(TreeWindow),
            (std::vector<std::string>{"Whole CD",
                                      "Total 1542 Bytes ( 1.51 KB/0.00 MB) - Files: 5 - Sub "
                                      "Folders: 3",
                                      "Whole CD", " - ( FAST )"}));
  HTREEITEM letters = next(root, TVGN_CHILD);
  click(letters);
  LVITEMA select{};
  select.stateMask = LVIS_SELECTED;
  select.state = LVIS_SELECTED;
  // Rows 1 and 3 (alpha2.txt and Beta) are selected. Properties uses the first one, alpha2.txt.
  SendMessageA(ListWindow, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  SendMessageA(ListWindow, LVM_SETITEMSTATE, 3, reinterpret_cast<LPARAM>(&select));
  EXPECT_EQ(properties_shown(ListWindow),
            (std::vector<std::string>{"File", "1536 Bytes ( 1.50 KB/0.00 MB)", "alpha2.txt",
                                      " - ( FAST )"}));
  // With no pane, the dialog keeps the placeholder texts of its controls.
  EXPECT_EQ(properties_shown(nullptr),
            (std::vector<std::string>{"File or Folder", "9999", "Name", "XOR   ( Fast )"}));
}

// A pane's menu sends its command with the pane's control; the command
// acts on that pane, and on none when another window sent it.
TEST_F(MainWindowTest, ACommandActsOnThePaneWhoseMenuSentIt) {
  const struct {
    HWND sender;
    std::int32_t source;
  } cases[] = {{TreeWindow, SOURCE_TREE},
               {ListWindow, SOURCE_LIST},
               {nullptr, 0},
               {MainWindow, 0},
               {StatusWindow, 0}};
  // Only the tree and list controls map to a source. Any other sender, or none, maps to 0.
  for (const auto& c : cases)
    EXPECT_EQ(command_source(reinterpret_cast<LPARAM>(c.sender)), c.source) << c.source;
}

TEST_F(MainWindowTest, TheAboutBoxShowsTheBuildStampAndEscapeLeavesItOpen) {
  std::string stamp;
  int activations = 0;
  DialogScript script;
  script.Steps = {[&](HWND dialog) {
    ++activations;
    char text[256] = {};
    GetDlgItemTextA(dialog, IDC_ABOUT_BUILD, text, sizeof text);
    stamp = text;
    // A second activation would show up as activations == 2, so the count shows the box stayed
    // open through Cancel and closed only on OK.
    press(dialog, IDCANCEL);  // ignored: the box stays
    PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, IDOK)));
  }};
  {
    Scripted scripted(script);
    SendMessageA(MainWindow, WM_COMMAND, CMD_ABOUT, 0);
  }
  EXPECT_EQ(activations, 1);
  // The build's own time and date, on a 12-hour clock.
  EXPECT_TRUE(
      std::regex_match(stamp, std::regex("Build: ([1-9]|1[0-2]|0):[0-5][0-9]:[0-5][0-9] (AM|PM) "
                                         "[A-Z][a-z][a-z] [ 1-3][0-9] [0-9]{4}")))
      << stamp;
}

TEST_F(MainWindowTest, TheSplitterDragStopsAtItsLimitsAndLaysThePanesOut) {
  // Two size messages that change the width put the splitter at its computed place, 495.
  SendMessageA(MainWindow, WM_SIZE, 0, MAKELPARAM(900, 700));
  SendMessageA(MainWindow, WM_SIZE, 0, MAKELPARAM(1000, 700));
  const PANE_RECT strip = Layout.SplitterPane;
  ASSERT_EQ(strip.X, 495);
  // The moves and the release wait in the queue for the drag's own loop.
  PostMessageA(MainWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(300, 200));
  PostMessageA(MainWindow, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(990, 200));  // past the limit
  PostMessageA(MainWindow, WM_LBUTTONUP, 0, MAKELPARAM(990, 200));
  SendMessageA(MainWindow, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(strip.X + 2, 100));
  EXPECT_EQ(Layout.SplitterPane.X, 300);
  RECT tree;
  GetWindowRect(TreeWindow, &tree);
  EXPECT_EQ(tree.right - tree.left, 300);
  // 300 for the tree plus the 5-pixel splitter gives 305 for the list.
  EXPECT_EQ(Layout.ListPane.X, 305);
}

TEST_F(MainWindowTest, ExportingListRowsWritesThemIntoThePickedFolder) {
  test::TempDir target;
  // The folder picker first opens in the current directory.
  SetCurrentDirectoryA(target.path().string().c_str());
  click(next(next(nullptr, TVGN_ROOT), TVGN_CHILD));  // Letters
  LVITEMA select{};
  select.stateMask = LVIS_SELECTED;
  select.state = 0;
  // Item index -1 applies the state to every row: first all rows are deselected, then only rows 0
  // and 1 (Alpha and alpha2.txt) are selected.
  SendMessageA(ListWindow, LVM_SETITEMSTATE, static_cast<WPARAM>(-1),
               reinterpret_cast<LPARAM>(&select));
  select.state = LVIS_SELECTED;
  SendMessageA(ListWindow, LVM_SETITEMSTATE, 0, reinterpret_cast<LPARAM>(&select));
  SendMessageA(ListWindow, LVM_SETITEMSTATE, 1, reinterpret_cast<LPARAM>(&select));
  DialogScript script;
  // Pick the target in the folder browser, then confirm the report.
  const std::string wanted = target.path().string();
  // The first dialog to activate is the folder browser: it is given the target, then confirmed.
  // The second is the report box.
  script.Steps = {[&](HWND browser) {
                    SendMessageA(browser, BFFM_SETSELECTIONA, TRUE,
                                 reinterpret_cast<LPARAM>(wanted.c_str()));
                    press(browser, IDOK);
                  },
                  answer(IDOK)};
  {
    Scripted scripted(script);
    SendMessageA(MainWindow, WM_COMMAND, CMD_EXPORT, reinterpret_cast<LPARAM>(ListWindow));
  }
  ASSERT_EQ(script.Seen.size(), 2u);
  const std::string report = "Finished:|File(s) has been exported to ";
  // rfind at position 0 checks that the report starts with the expected prefix.
  ASSERT_EQ(script.Seen[1].rfind(report, 0), 0u) << script.Seen[1];
  // The files are where the report says they are.
  std::string folder = script.Seen[1].substr(report.size());
  folder.pop_back();  // the full stop
  const std::filesystem::path out(folder);
  EXPECT_EQ(test::read_file(out / "Alpha"), test::bytes_of("aa"));
  EXPECT_EQ(test::read_file(out / "alpha2.txt").size(), 1536u);
  // Row 2 (beta) was not selected, so nothing is written for it.
  EXPECT_FALSE(std::filesystem::exists(out / "beta"));
}

}  // namespace
}  // namespace kelvora

namespace {
// Ends the process with code 3 so that a crash fails the run.
LONG WINAPI crashed(EXCEPTION_POINTERS*) {
  // A crash must fail the run: without this the exit code is random.
  TerminateProcess(GetCurrentProcess(), 3);
  return EXCEPTION_EXECUTE_HANDLER;
}
}  // namespace

int main(int argc, char** argv) {
  // The filter is set before any test runs, so a crash anywhere in the run is caught.
  SetUnhandledExceptionFilter(crashed);
  // Both calls run once, before the tests that use them.
  kelvora::unscramble_stored_values();
  kelvora::install_message_boxes();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
