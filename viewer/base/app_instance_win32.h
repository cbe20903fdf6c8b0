// The program's instance handle, the one process-wide value of the ground:
// the entry stores it first thing, and every window class, dialog, icon,
// bitmap, cursor and menu of the program is loaded through it.
#pragma once

#include <windows.h>

namespace kelvora {

extern HINSTANCE AppInstance;

}  // namespace kelvora
