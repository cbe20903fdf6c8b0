// kelvora build: a CD from a directory tree, through the writer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <set>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/iso_image.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "viewer/container/find_viewer.h"
#include "viewer/container/password.h"
#include "viewer/base/codepage.h"
#include "writer/writer.h"

namespace kelvora::cli {
namespace fs = std::filesystem;
namespace {

// Refusals of the command line or its inputs. run_build catches them apart from writer and
// file-system errors and answers with EXIT_USAGE, undoing the output folder if writing had begun.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the whole file as bytes; a file that cannot be opened becomes a usage error naming the
// path.
std::vector<std::uint8_t> read_all(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read " + path);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string read_text(const std::string& path) {
  const auto bytes = read_all(path);
  return std::string(bytes.begin(), bytes.end());
}

// "#RRGGBB" or "R,G,B" as a colour value 0x00BBGGRR.
std::uint32_t parse_colour(const std::string& text) {
  unsigned r = 0, g = 0, b = 0;
  char end = 0;
  // Each form succeeds only when sscanf fills exactly three values: a trailing character would
  // fill end too and make the count 4. For example "#FF8000" gives r 0xFF, g 0x80, b 0, so
  // 0x000080FF, the same as "255,128,0".
  if (text.size() == 7 && text[0] == '#' &&
      std::sscanf(text.c_str() + 1, "%2x%2x%2x%c", &r, &g, &b, &end) == 3)
    return r | (g << 8) | (b << 16);
  // %u takes any size, so each decimal part is also checked to be below 256.
  if (std::sscanf(text.c_str(), "%u,%u,%u%c", &r, &g, &b, &end) == 3 && r < 256 && g < 256 &&
      b < 256)
    return r | (g << 8) | (b << 16);
  throw UsageError("not a colour (#RRGGBB or R,G,B): " + text);
}

// Reads "X,Y" into x and y and leaves them untouched on failure. A trailing character fails it, so
// callers go on to read the text as a placement name.
bool parse_point(const std::string& text, std::int32_t& x, std::int32_t& y) {
  long a = 0, b = 0;
  char end = 0;
  if (std::sscanf(text.c_str(), "%ld,%ld%c", &a, &b, &end) != 2) return false;
  x = static_cast<std::int32_t>(a);
  y = static_cast<std::int32_t>(b);
  return true;
}

// The bit of a placement option: the names are those of the flag table with
// their prefix taken off ("top-left" for "background-top-left"), among the
// bits that place; "stretched" stands for none of them.
std::uint32_t placement(const std::string& value, std::span<const FlagName> table,
                        const std::string& prefix, std::uint32_t bits, const char* what,
                        bool stretched = false) {
  // Example: with prefix "background-", a table entry "background-top-left" whose bit is among
  // bits is offered as "top-left". With stretched set, "stretched" is offered first and adds no
  // bit.
  std::vector<std::pair<std::string, std::uint32_t>> choices;
  if (stretched) choices.emplace_back("stretched", 0);
  for (const FlagName& flag : table)
    if ((flag.Bit & bits) && std::string_view(flag.Name).starts_with(prefix))
      choices.emplace_back(flag.Name + prefix.size(), flag.Bit);
  // Collects the offered names for the error message, so it lists only what this option takes.
  std::string names;
  for (const auto& [name, bit] : choices) {
    if (value == name) return bit;
    names += (names.empty() ? "" : ", ") + name;
  }
  throw UsageError(std::string("unknown ") + what + " '" + value + "' (one of: " + names + ")");
}

// The bits each option may choose among; a name of another kind from the same flag table, such as
// a logo place given for the background, is not offered.
constexpr std::uint32_t BACKGROUND_PLACES = FLAG_BACKGROUND_TILED | FLAG_BACKGROUND_QUARTERS |
                                            FLAG_BACKGROUND_TOP_LEFT | FLAG_BACKGROUND_TOP |
                                            FLAG_BACKGROUND_BOTTOM_LEFT | FLAG_BACKGROUND_BOTTOM |
                                            FLAG_BACKGROUND_CENTRED;
constexpr std::uint32_t LOGO_PLACES = FLAG_LOGO_TOP_LEFT | FLAG_LOGO_TOP | FLAG_LOGO_BOTTOM_LEFT |
                                      FLAG_LOGO_BOTTOM | FLAG_LOGO_CENTRED;
constexpr std::uint32_t TEXT_PLACES =
    TEXT_TOP_LEFT | TEXT_TOP | TEXT_BOTTOM_LEFT | TEXT_BOTTOM | TEXT_CENTRED;

// What to do about a character the code page has no byte for.
constexpr const char* OTHER_CODE_PAGE =
    "; build with --codepage utf-8 (it holds every name) or with the code page of the CD's "
    "readers (kelvora --help lists them)";

// Converts UTF-8 to the CD's code page. A character with no byte there is a usage error that names
// what held it and adds the advice above.
std::string stored(const std::string& utf8, const std::string& codepage, const char* what) {
  auto text = from_utf8(utf8, codepage);
  if (!text)
    throw UsageError(std::string("the ") + what + " has characters code page " + codepage +
                     " cannot hold" + OTHER_CODE_PAGE);
  return *text;
}

// Lines end in CR LF on the CD.
std::string crlf(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An LF that already follows a CR is left alone, so "a\nb\r\nc" becomes "a\r\nb\r\nc" with no
    // doubled CR.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

std::string random_key() {
  static const char alphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789";
  std::random_device random;
  std::string key;
  while (key.size() < 24) key += alphabet[random() % (sizeof alphabet - 1)];
  return key;
}

// The program image, and the password or the content key.
void describe_stub_and_key(const BuildOptions& o, const std::string& default_stub,
                           CdDescription& cd) {
  // An explicit --stub must be readable. The default program image is used only when it exists,
  // and otherwise the CD goes without one.
  if (o.Stub) {
    cd.Stub = read_all(*o.Stub);
  } else if (!default_stub.empty() && fs::exists(default_stub)) {
    cd.Stub = read_all(default_stub);
  } else {
    // Expected where no Windows build was made: a note, not a failure.
    say("note: this CD carries no Windows viewer program (none was built here; --stub "
        "viewer.exe adds one); kelvora and the web page read it as any other");
  }
  if (o.Password || o.PasswordFile) {
    std::string password = o.Password ? *o.Password : "";
    // When both are given, --password-file overrides --password.
    if (o.PasswordFile) {
      password = read_text(*o.PasswordFile);
      // Only trailing CR and LF are taken off, so a file saved with a line end gives the same
      // password as --password; line ends inside it stay.
      while (!password.empty() && (password.back() == '\n' || password.back() == '\r'))
        password.pop_back();
    }
    cd.Password = stored(password, o.Codepage, "password");
    // The limit is checked on the code-page bytes after conversion, not on the UTF-8 text.
    if (cd.Password->size() > MAX_PASSWORD_LENGTH)
      throw UsageError("the password is longer than 254 characters");
  } else {
    // Without a password the CD gets a content key: the one given, converted like a password, or
    // else a fresh random one.
    set_content_key(cd.Settings,
                    o.ContentKey ? stored(*o.ContentKey, o.Codepage, "content key") : random_key());
  }
}

// The background and logo pictures with their placements, and the font.
void describe_pictures(const BuildOptions& o, CdDescription& cd) {
  VIEWER_SETTINGS& s = cd.Settings;
  if (o.Background) {
    cd.Background = read_all(*o.Background);
    // Only the file name goes into the settings, as a relative path with a ".\" prefix; the folder
    // the picture came from is not recorded.
    s.BackgroundFile = ".\\" + stored(fs::path(*o.Background).filename().string(), o.Codepage,
                                      "background's name");
    s.Flags |= placement(o.BackgroundMode, FLAG_NAMES, "background-", BACKGROUND_PLACES,
                         "background mode", true);
  }
  if (o.Logo) {
    cd.Logo = read_all(*o.Logo);
    s.LogoFile = ".\\" + stored(fs::path(*o.Logo).filename().string(), o.Codepage, "logo's name");
    // The position is first tried as X,Y, which stores the coordinates and sets FLAG_LOGO_AT_XY;
    // any other text must name a logo place.
    if (parse_point(o.LogoPosition, s.LogoX, s.LogoY))
      s.Flags |= FLAG_LOGO_AT_XY;
    else
      s.Flags |= placement(o.LogoPosition, FLAG_NAMES, "logo-", LOGO_PLACES, "logo position");
    // A key colour also sets FLAG_LOGO_TRANSPARENT; it takes either of the forms parse_colour
    // reads.
    if (o.LogoKey) {
      s.Flags |= FLAG_LOGO_TRANSPARENT;
      s.LogoKeyColour = parse_colour(*o.LogoKey);
    }
  }
  if (o.Font) {
    // The face name is required before the font file is read, so a missing --font-face fails
    // without touching the file.
    if (!o.FontFace) throw UsageError("--font needs --font-face");
    cd.Font = read_all(*o.Font);
    s.FontFile = stored(fs::path(*o.Font).filename().string(), o.Codepage, "font's name");
    s.FontFace = stored(*o.FontFace, o.Codepage, "font face");
  }
}

// The start-screen text, its place, colours and shadow.
void describe_text(const BuildOptions& o, VIEWER_SETTINGS& s) {
  if (o.Text || o.TextFile) {
    s.Flags |= FLAG_TEXT;
    s.ScreenText = stored(crlf(o.Text ? *o.Text : read_text(*o.TextFile)), o.Codepage, "text");
    // The limit applies to the stored text after CR LF and code-page conversion, so each LF of the
    // input counts as two bytes.
    if (s.ScreenText.size() >= SCREEN_TEXT_FIELD)
      throw UsageError("the start-screen text is longer than 2788 bytes");
    // Unlike the logo, a point sets no flag: TextX and TextY are filled and TextFlags gets no
    // place bit.
    if (!parse_point(o.TextPosition, s.TextX, s.TextY))
      s.TextFlags |=
          placement(o.TextPosition, TEXT_FLAG_NAMES, "text-", TEXT_PLACES, "text position");
  }
  // These override the default colours, which describe sets before calling here; reversing that
  // order would lose the user's colours.
  if (o.TextColour) s.TextColour = parse_colour(*o.TextColour);
  if (o.BackColour) s.BackColour = parse_colour(*o.BackColour);
  if (o.Shadow) {
    s.Flags |= FLAG_TEXT_SHADOW;
    s.ShadowColour = parse_colour(*o.Shadow);
    // A shadow always needs an X,Y offset; there is no placement-name form.
    if (!parse_point(o.ShadowOffset, s.ShadowX, s.ShadowY))
      throw UsageError("--shadow-offset takes X,Y");
  }
}

CdDescription describe(const BuildOptions& o, const std::string& default_stub) {
  // The catalogue items come from the source tree first. The steps below only add to the
  // description, ORing flags into Settings.
  CdDescription cd = describe_directory(o.Source, o.Codepage);
  VIEWER_SETTINGS& s = cd.Settings;
  // Default black background and white text, in the 0x00BBGGRR form.
  s.BackColour = 0x00000000;
  s.TextColour = 0x00FFFFFF;
  s.FontHeight = o.FontHeight;
  describe_stub_and_key(o, default_stub, cd);
  if (o.Licence) cd.Licence = crlf(read_text(*o.Licence));
  describe_pictures(o, cd);
  describe_text(o, s);
  if (o.NoExport) s.Flags |= FLAG_NO_EXPORT;
  if (o.ClearRecent) s.Flags |= FLAG_CLEAR_RECENT;
  cd.MaxDataFile = o.MaxDataFile;
  cd.ViewerName = o.ViewerName;
  return cd;
}

// The autorun.inf beside the viewer, then the image of the whole folder.
void write_image(const BuildOptions& o, const std::string& label) {
  const std::string autorun = autorun_text(o.ViewerName, label);
  {
    std::ofstream out(fs::path(o.Output) / "autorun.inf", std::ios::binary | std::ios::trunc);
    out << autorun;
    if (!out.flush()) throw WriterError("cannot write autorun.inf in " + o.Output);
  }
  // Failure comes back as a non-empty message. It is thrown as a WriterError so run_build removes
  // what was written.
  const std::string error = write_iso_image(o.Output, *o.Iso, label);
  if (!error.empty()) throw WriterError(error);
}

// The files a build writes into its folder: the viewer file, the data files
// and the extras beside them.
bool written_by_build(const std::string& name, const BuildOptions& o) {
  // regex_match needs the whole name to match, case aside: "kelvora12.dat" counts, but
  // "KELVORA.DAT" and "KELVORA1.DAT.bak" do not.
  static const std::regex data_file("KELVORA[0-9]+\\.DAT", std::regex::icase);
  return name == o.ViewerName || std::regex_match(name, data_file) || name == "autorun.inf" ||
         name == "kelvora-viewer.html";
}

// An earlier CD in the output folder: its viewer file (whatever its name)
// and its data files.  Those are refused rather than replaced: the new CD
// may need fewer data files, and the old ones would go onto the disc beside
// it, while removing them could lose a CD the user copied there.
std::vector<std::string> earlier_cd(const BuildOptions& o) {
  // Merges the viewer files found by their trailer with files named like this build's viewer or
  // data files, each path once. Sorting keeps the listing in a fixed order. A folder that is
  // missing or cannot be listed adds nothing from the loop.
  std::vector<std::string> found = find_viewer_files(o.Output);
  static const std::regex data_file("KELVORA[0-9]+\\.DAT", std::regex::icase);
  std::error_code error;
  for (fs::directory_iterator it(o.Output, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if ((name == o.ViewerName || std::regex_match(name, data_file)) &&
        std::find(found.begin(), found.end(), it->path().string()) == found.end())
      found.push_back(it->path().string());
  }
  std::sort(found.begin(), found.end());
  return found;
}

// What the output folder was before the build, so that a failed or stopped
// build leaves it so: the files it wrote removed, the folders it made too.
class OutputFolder {
 public:
  explicit OutputFolder(const BuildOptions& o) : options_(o) {
    std::error_code error;
    // Walks up from the absolute output path and records each folder that does not exist yet,
    // deepest first. It stops at the first one that exists, or at the root, whose parent is
    // itself. Example: with only /tmp existing, -o /tmp/a/b records /tmp/a/b then /tmp/a.
    for (fs::path p = fs::absolute(o.Output, error); !p.empty() && !fs::exists(p, error);
         p = p.parent_path()) {
      made_.push_back(p);
      if (p == p.parent_path()) break;
    }
    // Names present before the build; restore never removes these.
    for (fs::directory_iterator it(o.Output, error), end; !error && it != end; it.increment(error))
      before_.insert(it->path().filename().string());
    // Decides whether restore may delete the image.
    if (o.Iso) image_existed_ = fs::exists(*o.Iso, error);
  }

  // Errors are collected in error and ignored, so restore goes as far as it can and does not
  // throw. Files are listed first and removed after, so the folder is not changed while it is
  // being iterated.
  void restore() const {
    std::error_code error;
    std::vector<fs::path> written;
    for (fs::directory_iterator it(options_.Output, error), end; !error && it != end;
         it.increment(error)) {
      const std::string name = it->path().filename().string();
      // Only names that are new since the constructor and that a build writes are removed, so
      // other files added meanwhile stay.
      if (!before_.contains(name) && written_by_build(name, options_)) written.push_back(*it);
    }
    for (const fs::path& file : written) fs::remove(file, error);
    for (const fs::path& folder : made_) fs::remove(folder, error);  // only when empty
    if (options_.Iso && !image_existed_) fs::remove(*options_.Iso, error);
  }

 private:
  // A reference: the options must outlive this object, as they do in run_build.
  const BuildOptions& options_;
  std::set<std::string> before_;
  std::vector<fs::path> made_;  // the missing folders, deepest first
  bool image_existed_ = false;
};

}  // namespace

// Every check that can refuse the build runs before anything is written. The OutputFolder is made
// just before write_cd, so an earlier refusal leaves nothing to undo.
int run_build(const BuildOptions& options, const std::string& default_stub) {
  if (!can_build_cds())
    return fail(EXIT_USAGE,
                "CDs are built on Linux and macOS; on Windows this tool reads, tests and "
                "extracts them");
  std::optional<OutputFolder> output;
  try {
    std::error_code error;
    const fs::file_status source = fs::status(options.Source, error);
    // Only a missing source is refused here; when status fails for another reason, the directory
    // check below is skipped.
    if (source.type() == fs::file_type::not_found)
      throw UsageError(options.Source + " does not exist");
    if (!error && !fs::is_directory(source))
      throw UsageError(options.Source +
                       " is not a directory (build takes the folder to put on the CD)");
    if (options.WebPage && !fs::is_regular_file(*options.WebPage))
      throw UsageError("cannot read " + *options.WebPage);
    // An earlier CD is answered through fail with its files listed, instead of a UsageError, so
    // that the list is shown.
    if (const auto earlier = earlier_cd(options); !earlier.empty())
      return fail(EXIT_USAGE,
                  options.Output +
                      " holds another CD, whose files would go onto the disc beside this one; "
                      "remove them or choose another folder with -o:",
                  earlier);
    std::optional<std::string> label;
    if (options.Iso) {
      label = volume_label(options.Label);
      if (!label)
        throw UsageError("the label takes 1 to 32 letters, digits and underscores: " +
                         options.Label);
      if (auto missing = xorriso_missing()) throw UsageError(*missing);
      const std::string image = absolute_path(*options.Iso);
      const std::string folder = absolute_path(options.Output) + "/";
      // The trailing slash makes the prefix test match only paths inside the folder. With output
      // /cd, /cd/x.iso is refused but /cdimage.iso is not. An existing directory at the image path
      // is refused as well.
      if (image.compare(0, folder.size(), folder) == 0 || fs::is_directory(image))
        throw UsageError("the image file must lie outside the CD's folder: " + *options.Iso);
    }
    stop_on_signals();
    CdDescription cd = describe(options, default_stub);
    // Signals are caught from here on. An interrupt during describe, which writes nothing, ends
    // with nothing to remove.
    if (Interrupted) return stopped("nothing was written");
    // Passes the interrupt flag to write_cd.
    cd.Stop = &Interrupted;
    // Taken after describe and just before write_cd, so the snapshot records the folder as it was
    // right before the first file is written.
    output.emplace(options);
    const WrittenCd written = write_cd(cd, options.Output);
    if (options.WebPage)
      fs::copy_file(*options.WebPage, fs::path(options.Output) / "kelvora-viewer.html",
                    fs::copy_options::overwrite_existing);
    if (label) write_image(options, *label);
    // An interrupt that arrives after writing has finished still counts as a stop of the build.
    if (Interrupted) throw WriterStopped("stopped");
    std::uint32_t files = 0, folders = 0;
    std::uint64_t bytes = 0;
    // The totals count the description's folders and files and read each file's size from its
    // source again.
    for (const WriterItem& item : cd.Items) {
      if (item.Kind == KIND_FOLDER) ++folders;
      if (item.Kind == KIND_FILE) {
        ++files;
        bytes += fs::file_size(item.SourcePath);
      }
    }
    std::printf("Wrote %s and %zu data %s: %u %s (%s) in %u %s%s.\n",
                terminal_text(written.ViewerPath.string()).c_str(), written.DataFiles.size(),
                written.DataFiles.size() == 1 ? "file" : "files", files,
                files == 1 ? "file" : "files", human_bytes(bytes).c_str(), folders,
                folders == 1 ? "folder" : "folders", cd.Password ? ", with a password" : "");
    if (label)
      std::printf("Wrote the image %s (%s), labelled %s.\n", terminal_text(*options.Iso).c_str(),
                  human_bytes(fs::file_size(*options.Iso)).c_str(), label->c_str());
    return EXIT_ALL_DONE;
  } catch (const UsageError& error) {
    // The folder is restored only once writing has begun; a refusal during the checks or describe
    // finds output empty.
    if (output) output->restore();
    return fail(EXIT_USAGE, error.what());
  } catch (const CodePageError& error) {
    return fail(EXIT_USAGE, error.what() + std::string(OTHER_CODE_PAGE));
  } catch (const WriterError& error) {
    // A failed or stopped build leaves no half CD behind.
    if (output) output->restore();
    const char* removed =
        output ? "the files this build wrote were removed" : "nothing was written";
    // An interrupt is reported as a stop that says what was removed, not as a failure.
    if (Interrupted) return stopped(removed);
    return fail(EXIT_SOME_FAILED, std::string(error.what()) + "; " + removed);
  } catch (const fs::filesystem_error& error) {
    if (output) output->restore();
    return fail(EXIT_SOME_FAILED, error.what());
  }
}

}  // namespace kelvora::cli
