// Which names an entry may be written under, and the numbered names of
// twins.  Every front end (the viewer's Export and View/Open, the tool's
// extract, test and mount, the page) goes through these rules by way of the
// export plan, so a name refused or renamed in one is refused or renamed in
// all of them.
//
// A name that would leave the target is refused: a "..", "." or empty
// piece, an absolute path, a drive letter or ":", a device name such as CON
// or NUL, a separator ("/" or "\") inside it, more than MAX_NAME_BYTES.
// Names are checked as they are written, after any conversion of their code
// page; converted says the text is no longer in the names' code page (the
// tool's UTF-8), so that its bytes are not read as double-byte characters.
#pragma once

#include <cstddef>
#include <string>

namespace kelvora {

// The longest name a file system takes (POSIX's NAME_MAX, NTFS's 255
// units), in bytes as written, numbering included.
constexpr std::size_t MAX_NAME_BYTES = 255;
// The longest path below the folder the user chose, in bytes as written.
// Under the 65,535 bytes a .zip's name field holds however a code page's
// bytes grow in UTF-8.
constexpr std::size_t MAX_BUILT_PATH = 1023;

// Why a stored relative path (a data file's, which may hold separators)
// cannot be used below a directory, or nullptr.  Each piece between
// separators is checked.
const char* unsafe_name_reason(const std::string& name);

// Why a name cannot be an entry's file or folder name as written, or
// nullptr: the pieces' rules above, a separator in it, or its length.
const char* entry_name_reason(const std::string& name, bool converted);

// "name (k).ext" for a file, "name (k)" for a folder (whose dots mark no
// extension), its stem cut at a whole character where the numbered name
// would be longer than MAX_NAME_BYTES.
std::string numbered_name(const std::string& name, unsigned k, bool folder, bool converted);

// The key under which a name is unique in its folder: letters as the file
// systems of Windows and macOS fold them (ASCII, whole characters), so that
// a CD's "Readme.txt" and "README.TXT" land on two files everywhere.
std::string folded_name(const std::string& name, bool converted);

// The stored name as a relative path on this platform (backslashes become
// separators elsewhere than on Windows).
std::string local_name(const std::string& name);

}  // namespace kelvora
