// The viewer file this program runs from: the entry loads it (its trailer,
// settings, path and licence text) before anything else, and every part of
// the program reads it to the end of the run; the start screen frees the
// licence text when it ends.
#pragma once

#include "viewer/container/viewer_file.h"

namespace kelvora {

extern ViewerFile Viewer;

}  // namespace kelvora
