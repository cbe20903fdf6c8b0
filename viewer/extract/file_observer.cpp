/*
 * Keeps what one file entry's observer is told, so that with an observer set begin_file is sent at
 * most once and end_file at most once, begin first, and an entry left unfinished ends as Failed.
 * path_below turns a written path into the observer's "/"-joined form.
 */
#include "viewer/extract/file_observer.h"

#include "viewer/base/file_system.h"
#include "viewer/base/path_text.h"

namespace kelvora {

// E.g. "/out/Kelvora/Docs/a.txt" below "/out" gives "Kelvora/Docs/a.txt"; a path not starting with
// base is kept whole.
std::string path_below(const std::string& full_path, const std::string& base) {
  std::string rest = full_path;
  if (!base.empty() && rest.compare(0, base.size(), base) == 0) {
    rest.erase(0, base.size());
    while (!rest.empty() && is_separator(rest.front())) rest.erase(0, 1);
  }
  // Pieces never hold a separator of this platform, so each one found here
  // is a boundary.
  for (char& c : rest)
    if (c == PATH_SEPARATOR) c = '/';
  return rest;
}

ObservedEntry::ObservedEntry(FileObserver* observer, EntryIndex entry, std::uint64_t size,
                             const std::string& data_file)
    : observer_(observer) {
  file_.Entry = entry;
  file_.Size = size;
  if (observer_) file_.DataFile = data_file;
}

ObservedEntry::~ObservedEntry() {
  // An entry that leaves early (a return or an exception) is still ended, as Failed.
  if (!ended_) finish(FileOutcome::Failed);
}

void ObservedEntry::set_path(const std::string& full_path, const std::string& base) {
  if (observer_) file_.Path = path_below(full_path, base);
}

void ObservedEntry::set_location(bool in_image, std::uint64_t offset) {
  file_.Located = true;
  file_.InImage = in_image;
  file_.Offset = offset;
}

void ObservedEntry::begin() {
  if (begun_) return;
  begun_ = true;
  if (observer_) observer_->begin_file(file_);
}

void ObservedEntry::finish(FileOutcome outcome) {
  if (ended_) return;
  // A failure before the first byte still sends begin_file ahead of end_file.
  begin();
  ended_ = true;
  if (!observer_) return;
  FileEnd end;
  end.Outcome = outcome;
  // Unread is moved out, so it is empty after the entry ends.
  end.Unread = std::move(Unread);
  observer_->end_file(end);
}

}  // namespace kelvora
