// View/Open, Open With, Export and the context menus of the two panes on
// Windows, over the extraction engine.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>

#include "viewer/catalogue/catalogue.h"
#include "viewer/extract/temp_files.h"

namespace kelvora {

// The temporary copies of View/Open, removed when the viewer ends.
extern TempFileList TempFiles;

// The pane a command acts on, the same values as the controls' child ids.
// A pane's context menu sends its command to the main window with the
// pane's control as the message's lParam; command_source reads it back (0
// for a command that came from no pane).
constexpr std::int32_t SOURCE_TREE = 2;
constexpr std::int32_t SOURCE_LIST = 3;
std::int32_t command_source(LPARAM lparam);

void view_item(EntryIndex entry, const char* program);
void view_list_entry(int row, const char* program);
std::string pick_program();
std::string pick_folder(const char* title);
void export_tree_selection();

// The two context menus, built as they show.  A chosen command goes to the
// window the menu belongs to (the main window), with its pane.
HMENU build_tree_menu();
HMENU build_list_menu();

LRESULT tree_context_menu(HWND window, NMHDR* notification);
LRESULT tree_double_click(HWND window, NMHDR* notification);
LRESULT list_context_menu(HWND window, NMHDR* notification);
LRESULT list_double_click(HWND window, NMHDR* notification);

// The command table's commands that act on the panes, each on the pane
// its menu came from (SOURCE_TREE, SOURCE_LIST, or 0 for none).
void command_properties(std::int32_t source);
void command_open(bool with_program, std::int32_t source);
void command_export(std::int32_t source);

}  // namespace kelvora
