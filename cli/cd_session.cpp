/*
 * Opens a CD for the tool's commands. open_cd reads either an ISO image, taking the single viewer
 * file in its root, or a viewer file given directly or found alone in a folder, and then loads the
 * catalogue. The session is marked Damaged when the catalogue yields fewer entries than the
 * trailer's ItemCount. Only when asked to unlock a CD whose settings carry FLAG_PASSWORD does it
 * get a password, from the option, a file, standard input or a hidden prompt, and check it. Each
 * failure is reported through fail and comes back as a non-zero exit code, which callers return at
 * once.
 */
#include "cli/cd_session.h"

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <memory>
#include <vector>

#include "cli/exit_codes.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "viewer/base/file_system.h"
#include "viewer/base/little_endian.h"
#include "viewer/container/find_viewer.h"
#include "viewer/container/iso_image.h"
#include "viewer/container/password.h"
#include "viewer/base/message_sink.h"
#include "viewer/base/messages.h"
#include "viewer/base/codepage.h"

namespace kelvora::cli {
namespace {

// Removes any run of trailing CR and LF, so "pw\r\n" and "pw\n" both give "pw"; line ends inside
// the text stay.
std::string strip_line_end(std::string text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

// Sources are tried in a fixed order: --password, then --password-file ("-" reads standard input),
// then a hidden prompt at a terminal. On a nullopt result, code holds the exit code that fail
// already reported.
std::optional<std::string> read_password(const CdOptions& options, int& code) {
  code = EXIT_ALL_DONE;
  if (options.Password) return options.Password;
  if (options.PasswordFile) {
    std::string line;
    if (*options.PasswordFile == "-") {
      std::getline(std::cin, line);
    } else {
      FilePtr in = open_file(*options.PasswordFile, "rb");
      if (!in) {
        code = fail(EXIT_USAGE, "cannot read the password file " + *options.PasswordFile);
        return std::nullopt;
      }
      // Only the first line of the file is read, up to the first LF; a CR before it is removed by
      // strip_line_end.
      for (int c = std::fgetc(in.get()); c != EOF && c != '\n'; c = std::fgetc(in.get()))
        line += static_cast<char>(c);
    }
    return strip_line_end(line);
  }
  if (auto typed = read_hidden_line("Enter password: ")) return strip_line_end(*typed);
  code = fail(EXIT_PASSWORD,
              "this CD has a password: give --password, --password-file or type it at a "
              "terminal");
  return std::nullopt;
}

}  // namespace

std::string CdSession::utf8(const std::string& text) const {
  auto converted = to_utf8(text, Codepage);
  // When conversion fails, the stored bytes come back unchanged, so the result need not be valid
  // UTF-8; well_formed_utf8 is the form for JSON output.
  return converted ? *converted : text;
}

std::string CdSession::well_formed_utf8(const std::string& text) const {
  auto converted = to_utf8(text, Codepage);
  // The fallback also applies when the code page converts but yields invalid UTF-8, so a wrongly
  // chosen code page still gives text that maps back byte for byte.
  if (!converted || !is_utf8(*converted)) converted = to_utf8(text, "windows-1252");
  return *converted;
}

void install_message_handler(const std::string& codepage) {
  set_message_handler(
      [codepage](MessageKind kind, const std::string& caption, const std::string& text) {
        auto converted = to_utf8(text, codepage);
        std::fprintf(stderr, "%s %s\n", caption.c_str(),
                     terminal_text(converted ? *converted : text).c_str());
        // Every yes/no box is answered No and every other box OK, so a message never waits for
        // input during a command.
        return kind == MessageKind::YesNo ? ANSWER_NO : ANSWER_OK;
      });
}

int find_viewer_file(const std::string& cd, std::string& path) {
  const PathKind kind = path_kind(cd);
  if (kind == PathKind::Missing) return fail(EXIT_USAGE, cd + " does not exist");
  // A link to a directory counts as the directory.
  const bool directory = kind == PathKind::Directory ||
                         (kind == PathKind::Link && !is_regular_file(cd) && list_directory(cd));
  if (!directory) {
    // The viewer's box for this ("Corrupt! - re-build") names no file and
    // suits a CD, not a file that never was one.
    if (check_trailer(cd) == TrailerCheck::None)
      return fail(EXIT_DAMAGED, cd + " is not a viewer file (it does not end in a viewer-file "
                                     "trailer); give a CD's viewer file, its folder or its ISO "
                                     "image");
    path = cd;
    return EXIT_ALL_DONE;
  }
  std::vector<std::string> unreadable;
  const std::vector<std::string> found = find_viewer_files(cd, &unreadable);
  // Unreadable files matter only when no viewer file was found; if one was found, the others that
  // failed to read are not reported.
  if (found.empty() && !unreadable.empty()) {
    // A read error is not an absent trailer: say which file failed and why.
    for (const std::string& file : unreadable) fail(EXIT_DAMAGED, "cannot read " + file);
    return EXIT_DAMAGED;
  }
  if (found.empty()) return fail(EXIT_DAMAGED, "no viewer file in " + cd);
  if (found.size() > 1)
    return fail(
        EXIT_USAGE,
        cd + " holds " + std::to_string(found.size()) + " viewer files; name one of them:", found);
  path = found[0];
  return EXIT_ALL_DONE;
}

namespace {

// The viewer file in the root of an image, loaded.  Returns an exit code.
int load_from_image(const std::string& cd, CdSession& session) {
  // The image is shared with the loaded viewer file, whose files are read as ranges of the image,
  // so the image has to stay alive as long as the session.
  auto image = std::make_shared<IsoImage>();
  const std::string error = image->load(cd);
  if (!error.empty()) return fail(EXIT_DAMAGED, "cannot read the image " + cd + ": " + error);
  const std::vector<std::string> found = find_viewer_files(*image);
  if (found.empty()) return fail(EXIT_DAMAGED, "no viewer file in the root of the image " + cd);
  // Unlike a folder, where several viewer files are a usage error asking the user to name one,
  // several in an image's root give EXIT_DAMAGED.
  if (found.size() > 1)
    return fail(
        EXIT_DAMAGED,
        "the image " + cd + " holds " + std::to_string(found.size()) + " viewer files in its root:",
        found);
  return load_viewer_file(std::move(image), found[0], session.Viewer) ? EXIT_ALL_DONE
                                                                      : EXIT_DAMAGED;
}

}  // namespace

int open_cd(const CdOptions& options, bool unlock, CdSession& session) {
  session.Codepage = options.Codepage;
  const std::string& cd = options.Cd;
  if (is_disc_image(cd)) {
    if (int code = load_from_image(cd, session)) return code;
  } else {
    std::string path;
    if (int code = find_viewer_file(cd, path)) return code;
    if (!load_viewer_file(absolute_path(path), session.Viewer)) return EXIT_DAMAGED;
  }
  if (!load_catalogue(session.Viewer, session.Cat)) return EXIT_DAMAGED;
  // Example: a trailer that counts 1000 records and a catalogue that stopped after 950 entries
  // gives a Damaged session; commands then end with EXIT_DAMAGED through outcome.
  session.Damaged = session.Cat.Entries.size() < session.Viewer.Trailer.ItemCount;

  const bool has_password = (session.Viewer.Settings.Flags & FLAG_PASSWORD) != 0;
  session.Unlocked = !has_password;
  // Without unlock, a password CD opens with Unlocked false, which is enough for run_info to show
  // the file's layout but not its totals.
  if (!unlock || !has_password) return EXIT_ALL_DONE;
  int code = EXIT_ALL_DONE;
  const std::optional<std::string> typed = read_password(options, code);
  if (!typed) return code;
  // The password is 8-bit text in the CD's code page, as typed on Windows.
  const std::string entered = from_utf8(*typed, options.Codepage).value_or(*typed);
  switch (check_password(session.Viewer.Settings, entered)) {
    case PasswordResult::Correct:
      session.Unlocked = true;
      return EXIT_ALL_DONE;
    case PasswordResult::TooLong:
      return fail(EXIT_PASSWORD, PASSWORD_TOO_LONG.Text);
    case PasswordResult::Incorrect:
      break;
  }
  return fail(EXIT_PASSWORD, "the password is incorrect (it is case sensitive)");
}

}  // namespace kelvora::cli
