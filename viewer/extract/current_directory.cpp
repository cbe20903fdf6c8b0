/*
 * Moves the process's current drive and directory to a given directory. The drive comes from the
 * path's leading letter, and the directory change follows.
 */
#include "viewer/extract/current_directory.h"

#include <cctype>

#include "viewer/base/file_system.h"

#if defined(_WIN32)
#include <direct.h>
#endif

namespace kelvora {

void set_current_drive(char letter) {
#if defined(_WIN32)
  const int upper = std::toupper(static_cast<unsigned char>(letter));
  // Drive numbers count from one, so 'c' becomes 'C' and then drive 3.
  if (upper >= 'A' && upper <= 'Z') _chdrive(upper - 'A' + 1);
#else
  (void)letter;  // no drives
#endif
}

void enter_directory(const std::string& directory) {
  if (directory.empty()) return;
  set_current_drive(directory[0]);
  change_directory(directory);
}

}  // namespace kelvora
