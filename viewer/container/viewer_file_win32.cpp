/*
 * Defines the single viewer file object that the whole program reads.
 */
#include "viewer/container/viewer_file_win32.h"

namespace kelvora {

ViewerFile Viewer;

}  // namespace kelvora
