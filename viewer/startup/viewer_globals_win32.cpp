// The definitions of the process-wide state declared in
// viewer/base/viewer_globals_win32.h.
#include "viewer/base/viewer_globals_win32.h"

#include "viewer/catalogue/catalogue.h"
#include "viewer/catalogue/file_list.h"
#include "viewer/container/viewer_file.h"
#include "viewer/extract/temp_files.h"
#include "viewer/shell/main_layout.h"

namespace kelvora {

HINSTANCE AppInstance = nullptr;
bool Cancelled = false;
// The loaded viewer file, whose Settings flags and colours drive the start screen, its dialogs and
// painting.
ViewerFile Viewer;
int ScreenWidth = 0;
int ScreenHeight = 0;

// The background and logo bitmaps with their pixel sizes feed background_copies and
// logo_placement; both bitmaps are reset once the start screen ends.
GdiBitmap BackgroundBitmap;
int BackgroundWidth = 0, BackgroundHeight = 0;
GdiBitmap LogoBitmap;
int LogoWidth = 0, LogoHeight = 0;
HICON RootIcon = nullptr, FolderIcon = nullptr, SelectedFolderIcon = nullptr,
      FileIcon = nullptr;
std::array<HBITMAP, 7> ExportFrames{};

HWND MainWindow = nullptr, StatusWindow = nullptr, TreeWindow = nullptr, ListWindow = nullptr;
MainLayout Layout;
HCURSOR SplitterCursor = nullptr;
GdiBitmap FoldersCaption, FilesCaption, CaptionEnd;

Catalogue Cat;
ImageList TreeImages;
std::vector<HTREEITEM> TreeHandles;
std::vector<LIST_ITEM> FileList;
ImageList FileListImages;
TempFileList TempFiles;

// Atomic, so it can be set and read from different threads without a data race.
std::atomic<bool> ExportAborted{false};
HWND ProgressDialog = nullptr;

}  // namespace kelvora
