/*
 * Holds the one process-wide instance handle, which stays null until something stores it.
 */
#include "viewer/base/app_instance_win32.h"

namespace kelvora {

HINSTANCE AppInstance = nullptr;

}  // namespace kelvora
