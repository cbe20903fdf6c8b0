/*
 * Loads the start-up assets and installs the custom font. Each picture is deciphered from a region
 * of the open viewer file into a temporary file in the Windows directory, or in the temp directory
 * when that cannot be had. It is then loaded into the globals below with its size, and the file is
 * deleted. The font region is written into the user's Fonts folder and registered under the
 * machine's font key; when that does not succeed, it is added to this process from memory. Icons
 * and export frames come from the program's resources, and each loader stops at its first failure
 * after showing its message.
 */
#include "viewer/container/assets_win32.h"

#include <windows.h>

#include <cctype>
#include <vector>

#include "viewer/base/path_text.h"
#include "viewer/resources/resource.h"
#include "viewer/base/handles_win32.h"
#include "viewer/base/pictures_win32.h"
#include "viewer/base/app_instance_win32.h"
#include "viewer/container/viewer_file_win32.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"

namespace kelvora {

GdiBitmap BackgroundBitmap;
int BackgroundWidth = 0, BackgroundHeight = 0;
GdiBitmap LogoBitmap;
int LogoWidth = 0, LogoHeight = 0;
HICON RootIcon = nullptr, FolderIcon = nullptr, SelectedFolderIcon = nullptr, FileIcon = nullptr;
// Slot i holds resource IDB_EXPORT_FIRST + i, flattened onto the button-face colour; a failure
// part way leaves the earlier slots filled.
std::array<HBITMAP, 7> ExportFrames{};

namespace {

// Empty when the call fails (returns 0) or when the path needs MAX_PATH characters or more, which
// the call signals by returning the size it needs.
std::string windows_directory() {
  char buffer[MAX_PATH] = {};
  const UINT n = GetWindowsDirectoryA(buffer, MAX_PATH);
  return n > 0 && n < MAX_PATH ? std::string(buffer) : std::string();
}

// The picture's temporary path: the Windows directory and the base name the
// builder stored (the whole name when it has no directory part).
std::string picture_path(const std::string& stored, const char* fallback) {
  // A stored "dir\logo.bmp" gives "logo.bmp"; a stored name with no directory part is used whole,
  // and an empty one falls back to the given default.
  std::string base = std::string(path_file_part(stored).value_or(stored));
  if (base.empty()) base = fallback;
  std::string directory = windows_directory();
  if (directory.empty()) {
    char temp[MAX_PATH] = {};
    GetTempPathA(MAX_PATH, temp);
    // The temp path ends in a backslash; trailing ones are stripped so that the join below puts
    // exactly one between directory and name.
    directory = temp;
    while (!directory.empty() && directory.back() == '\\') directory.pop_back();
  }
  return directory + "\\" + base;
}

// Writes a picture region out, loads it and deletes the file again; failure
// names the path that could not be written.
bool load_region_picture(Region region, const std::string& stored, const char* fallback,
                         MessageFor<const char*> failure, GdiBitmap& bitmap, int& width,
                         int& height) {
  const std::string path = picture_path(stored, fallback);
  // Only CannotCreate ends the load here with a message naming the path; other outcomes of the
  // write go on to the load.
  if (decipher_region_to_file(Viewer, region, path) == RegionWrite::CannotCreate) {
    show_error(failure, path.c_str());
    return false;
  }
  // A path ending in 'p' or 'P', as ".bmp" does, is read by LoadImageA as a bitmap and then
  // measured; any other goes through load_picture, which fills width and height itself.
  const char last = path.empty()
                        ? '\0'
                        : static_cast<char>(std::toupper(static_cast<unsigned char>(path.back())));
  if (last == 'P') {
    bitmap.reset(static_cast<HBITMAP>(
        LoadImageA(nullptr, path.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE)));
    if (bitmap) {
      const SIZE size = bitmap_size(bitmap.get());
      width = size.cx;
      height = size.cy;
    }
  } else {
    bitmap.reset(load_picture(path.c_str(), &width, &height));
  }
  // The temporary copy is removed whether or not a bitmap was loaded from it.
  DeleteFileA(path.c_str());
  return true;
}

// False when the font cannot be allocated or read (reported): start-up
// then ends, as it does after any failing step of its own.
bool load_custom_font() {
  std::vector<std::uint8_t> font;
  // The only false return: the font region could not be read.
  if (!read_region(Viewer, Region::Font, font)) return false;
  bool installed = false;
  const std::string folder = fonts_folder();
  if (!folder.empty()) {
    const std::string path = folder + "\\" + Viewer.Settings.FontFile;
    if (file_exists(path)) {
      installed = true;  // a second start finds it and does nothing more
    } else {
      FileHandle file(CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file) {
        DWORD written = 0;
        const BOOL ok =
            WriteFile(file.get(), font.data(), static_cast<DWORD>(font.size()), &written, nullptr);
        // Closed before install_font, so the file is complete and no longer held open when the
        // system adds it.
        file.reset();
        // Counts as installed only if every byte was written and registration succeeded; otherwise
        // the memory fallback below runs.
        installed = ok && written == font.size() && install_font(path);
      }
    }
  }
  // Without the rights to write or register the font, the face is still
  // made usable for this run, so the start screen draws in it.
  if (!installed && !font.empty()) {
    DWORD fonts = 0;
    // A font added from memory is private to this process and lasts only for this run.
    AddFontMemResourceEx(font.data(), static_cast<DWORD>(font.size()), nullptr, &fonts);
  }
  return true;
}

}  // namespace

bool file_exists(const std::string& path) {
  return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::string fonts_folder() {
  static char buffer[255] = {};
  RegistryKey key;
  // Full access is tried first and read access second; either one is enough for the query below.
  if (RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS &&
      RegOpenKeyExA(HKEY_CURRENT_USER,
                    "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", 0,
                    KEY_READ, key.put()) != ERROR_SUCCESS)
    return {};
  // One byte short of the buffer, with the last byte forced to zero, so the result is terminated
  // even when the stored string is not.
  DWORD size = sizeof buffer - 1;
  RegQueryValueExA(key.get(), "Fonts", nullptr, nullptr, reinterpret_cast<BYTE*>(buffer), &size);
  buffer[sizeof buffer - 1] = '\0';
  return buffer;
}

bool install_font(const std::string& path) {
  RegistryKey key;
  // The first key path is tried before the NT one; when neither opens, the failure is reported and
  // nothing is written.
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows\\CurrentVersion\\Fonts", 0,
                    KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS &&
      RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0,
                    KEY_ALL_ACCESS, key.put()) != ERROR_SUCCESS) {
    show_error(FONT_NOT_SET);
    return false;
  }
  if (!path_file_part(path)) {
    key.reset();
    show_error(FONT_FILE_NAME_MISSING);
    return false;
  }
  // The whole 255-byte field is the value's data.
  RegSetValueExA(key.get(), Viewer.Settings.FontFace.c_str(), 0, REG_SZ,
                 reinterpret_cast<const BYTE*>(Viewer.Settings.FontFileField.data()),
                 static_cast<DWORD>(Viewer.Settings.FontFileField.size()));
  key.reset();
  // True only when the system added at least one font from the file.
  const bool added = AddFontResourceA(path.c_str()) > 0;
  // A hung window must not hold the viewer's start.
  DWORD_PTR result = 0;
  SendMessageTimeoutA(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 5000, &result);
  return added;
}

bool load_startup_pictures_and_font() {
  const VIEWER_SETTINGS& s = Viewer.Settings;
  // Background, then logo, then font, each only when its flag is set; the first failing step stops
  // the rest.
  if ((s.Flags & FLAG_BACKGROUND) &&
      !load_region_picture(Region::Background, s.BackgroundFile, "background.bmp",
                           BACKGROUND_NOT_LOADED, BackgroundBitmap, BackgroundWidth,
                           BackgroundHeight))
    return false;
  if ((s.Flags & FLAG_LOGO) &&
      !load_region_picture(Region::Logo, s.LogoFile, "logo.bmp", LOGO_NOT_LOADED, LogoBitmap,
                           LogoWidth, LogoHeight))
    return false;
  return !(s.TextFlags & TEXT_CUSTOM_FONT) || load_custom_font();
}

bool load_icons_and_frames() {
  RootIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_ROOT));
  FolderIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_FOLDER));
  SelectedFolderIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_SELECTED_FOLDER));
  // The three folder icons are checked together and share one message; the file icon has its own.
  if (!RootIcon || !FolderIcon || !SelectedFolderIcon) {
    show_error(FOLDER_ICONS_NOT_LOADED);
    return false;
  }
  FileIcon = LoadIconA(AppInstance, MAKEINTRESOURCEA(IDI_FILE));
  if (!FileIcon) {
    show_error(FILE_ICON_NOT_LOADED);
    return false;
  }
  for (int i = 0; i < 7; ++i) {
    const GdiBitmap source(LoadBitmapA(AppInstance, MAKEINTRESOURCEA(IDB_EXPORT_FIRST + i)));
    ExportFrames[static_cast<std::size_t>(i)] =
        source ? flatten_bitmap(source.get(), GetSysColor(COLOR_BTNFACE)) : nullptr;
    if (!ExportFrames[static_cast<std::size_t>(i)]) {
      show_error(EXPORT_FRAME_NOT_LOADED);
      return false;
    }
  }
  return true;
}

}  // namespace kelvora
