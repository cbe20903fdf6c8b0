// The viewer's steps through the process's current directory: it makes the
// CD's directory current before reading a data file and each directory of
// an export current before writing into it (its folder picker starts
// there).  Only the viewer asks for them (ExportOptions::
// ChangeCurrentDirectory); tools keep their working directory.
#pragma once

#include <string>

namespace kelvora {

// Makes the drive of a letter the process's current drive (nothing to do
// where there are no drives).
void set_current_drive(char letter);

// Makes directory (and its drive) the current one.
void enter_directory(const std::string& directory);

}  // namespace kelvora
