// kelvora: reads, verifies, extracts and builds Kelvora CDs on any platform.
#include <CLI/CLI.hpp>

#include <cstdio>
#include <new>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cd_session.h"
#include "cli/codepage_option.h"
#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/interrupt.h"
#include "cli/mount.h"
#include "cli/output.h"
#include "cli/platform.h"
#include "kelvora_version.h"
#include "viewer/container/stored_values.h"

#ifndef KELVORA_DEFAULT_STUB
// An empty text when the build sets no stub of its own; it reaches run_build as the default viewer
// program at the end of main.
#define KELVORA_DEFAULT_STUB ""
#endif

namespace {

// The help footer, followed by the code page help (see app.footer below). The stop codes follow
// stopped() in interrupt.cpp, 128 + the signal: SIGINT is 2, so Ctrl-C gives 130, SIGHUP (1) 129
// and SIGTERM (15) 143.
constexpr const char* FOOTER =
    "\nExit codes:\n"
    "  0  all done\n"
    "  1  some entries failed (each is reported)\n"
    "  2  usage error\n"
    "  3  not a viewer file, or damaged (or too large for memory)\n"
    "  4  password missing or wrong\n"
    "  130  stopped by Ctrl-C (128 + the signal's number: 143 for SIGTERM, 129 for SIGHUP)\n";

// Every command that reads a CD binds these options to the same CdOptions. Sharing one struct
// works because exactly one subcommand is parsed in a run, so only one command's values are ever
// filled in.
void add_cd_options(CLI::App* command, kelvora::cli::CdOptions& cd) {
  command
      ->add_option("CD", cd.Cd,
                   "The viewer file, the directory that holds it, or an ISO image of the "
                   "CD (read in place, with its Rock Ridge, Joliet or ISO 9660 names), or the "
                   "drive or block device that holds the disc (/dev/sr0, a loop device)")
      ->required();
  // Both password options land in the same struct; how they combine is up to the command that
  // reads them.
  command->add_option("--password", cd.Password, "The CD's password");
  command->add_option("--password-file", cd.PasswordFile,
                      "Read the password from the first line of a file (- for stdin)");
  kelvora::cli::take_code_page(command->add_option(
      "--codepage", cd.Codepage,
      "Code page of the CD's names (default windows-1252; see Code pages below)"));
}

// What extract does with a file that is in the target already.  Each file
// is written under a temporary name and put in place only when complete, so
// a failed or stopped one never harms the file that was there.
void add_existing_options(CLI::App* extract, kelvora::cli::ExtractOptions& x) {
  using kelvora::ExistingFiles;
  // Each flag sets x.Existing in its callback. Without any of them, x keeps whatever default
  // ExtractOptions gives it.
  auto* overwrite = extract->add_flag_callback(
      "--overwrite", [&x] { x.Existing = ExistingFiles::Replace; },
      "Replace a file of the same name once the new one is complete (the default, as tar "
      "does); the closing line counts them");
  auto* skip = extract->add_flag_callback(
      "-k,--skip-existing", [&x] { x.Existing = ExistingFiles::Skip; },
      "Keep a file of the same name and do not extract that entry");
  auto* rename = extract->add_flag_callback(
      "--rename", [&x] { x.Existing = ExistingFiles::Rename; },
      "Keep a file of the same name and write the entry as \"name (2).ext\"");
  // These two lines cover all three pairs: overwrite with skip, overwrite with rename, and skip
  // with rename. Giving any two of the flags together is a usage error, so no flag silently wins
  // over another.
  overwrite->excludes(skip)->excludes(rename);
  skip->excludes(rename);
}

// The build command and its many options.
CLI::App* add_build_command(CLI::App& app, kelvora::cli::BuildOptions& b) {
  // Every option is bound to a field of b. The command is returned so that main can ask parsed()
  // later, both to choose the code page and to run the build.
  auto* build = app.add_subcommand("build", "Write a CD from a directory tree");
  build->add_option("SRC_DIR", b.Source, "The files and folders to put on the CD")->required();
  build->add_option("-o,--output", b.Output, "Directory for the viewer and data files")->required();
  build->add_option("--password", b.Password, "Protect the CD with this password");
  build->add_option("--password-file", b.PasswordFile, "Read the password from a file");
  build->add_option("--content-key", b.ContentKey,
                    "Key of the contents without a password (default: a random one)");
  build->add_option("--licence", b.Licence, "Licence text file shown before the CD opens");
  build->add_option("--background", b.Background, "Start-screen background picture");
  build->add_option("--background-mode", b.BackgroundMode,
                    "stretched, tiled, quarters, top-left, top, bottom-left, bottom, centred");
  build->add_option("--logo", b.Logo, "Start-screen logo picture");
  build->add_option("--logo-pos", b.LogoPosition,
                    "top-left, top, bottom-left, bottom, centred or X,Y");
  build->add_option("--logo-key", b.LogoKey, "Logo colour drawn transparent (#RRGGBB)");
  build->add_option("--font", b.Font, "Font file for the start-screen text");
  build->add_option("--font-face", b.FontFace, "Face name of that font");
  build->add_option("--font-height", b.FontHeight, "Height of the start-screen font");
  build->add_option("--text", b.Text, "Start-screen text");
  build->add_option("--text-file", b.TextFile, "Start-screen text from a file");
  build->add_option("--text-pos", b.TextPosition,
                    "top-left, top, bottom-left, bottom, centred or X,Y");
  build->add_option("--text-colour", b.TextColour, "Text colour (#RRGGBB)");
  build->add_option("--back-colour", b.BackColour, "Start-screen background colour");
  build->add_option("--shadow", b.Shadow, "Draw the text with a shadow of this colour");
  build->add_option("--shadow-offset", b.ShadowOffset, "Shadow offset X,Y (default 2,2)");
  build->add_flag("--no-export", b.NoExport, "Forbid exporting files from the viewer");
  build->add_flag("--clear-recent", b.ClearRecent,
                  "Clear the recent-documents list when the viewer ends");
  build->add_option("--stub", b.Stub, "Viewer program to append the CD to");
  build->add_option("--viewer-name", b.ViewerName, "File name of the viewer (viewer.exe)");
  build->add_option("--max-data-file", b.MaxDataFile, "Start a new data file past BYTES");
  kelvora::cli::take_code_page(build->add_option(
      "--codepage", b.Codepage,
      "Code page of the stored names (default windows-1252; utf-8 holds every name)"));
  build->add_option("--web", b.WebPage,
                    "Put this web page on the CD as kelvora-viewer.html, the reader "
                    "for systems without the viewer");
  // The ISO option is kept in a variable so that --label can depend on it.
  auto* iso = build->add_option(
      "--iso", b.Iso,
      "Also write the CD as a burnable ISO 9660 image (Joliet and Rock Ridge names, an "
      "autorun.inf that starts the viewer); needs xorriso");
  // needs(iso) makes --label without --iso a usage error, since a label only applies to an image.
  build->add_option("--label", b.Label, "Volume label of the image (default KELVORA)")->needs(iso);
  return build;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace kelvora::cli;
  // From here on, parsing and the recorded command line both use platform.arguments(), not the raw
  // argv.
  const ToolPlatform platform(argc, argv);
  kelvora::unscramble_stored_values();

  CLI::App app{"kelvora: read, verify, extract and build Kelvora encrypted CDs", "kelvora"};
  app.footer(std::string(FOOTER) + code_page_help());
  // Exactly one command is required. Zero commands or two commands fail in parse, so at most one
  // of the parsed() checks below is true.
  app.require_subcommand(1);
  app.set_version_flag("--version", "kelvora " KELVORA_VERSION);
  app.set_help_all_flag("--help-all", "Print the help of every command");

  CdOptions cd;
  auto* info = app.add_subcommand("info", "Show the viewer file's regions, flags and totals");
  add_cd_options(info, cd);

  bool json = false;
  auto* list = app.add_subcommand("list", "List the CD's folders and files with their sizes");
  add_cd_options(list, cd);
  list->add_flag("--json", json, "Print every catalogue entry as one JSON object");
  // A single DiscReadOptions is shared by list, extract and test. As with cd, only the one command
  // that runs fills it.
  DiscReadOptions disc;  // a damaged disc: --map, --retries, --salvage
  add_map_option(list, disc);

  ExtractOptions x;
  auto* extract = app.add_subcommand(
      "extract", "Write decrypted files as the viewer's Export does (DIR/Kelvora/...)");
  add_cd_options(extract, cd);
  extract->add_option("PATH", x.Paths,
                      "Folders or files to extract, as kelvora list names them "
                      "(Kelvora/Docs); default the whole CD");
  extract->add_option("-d,--directory", x.Directory, "Target directory (default: current)");
  extract->add_flag("-q,--quiet", x.Quiet, "No progress bar");
  add_existing_options(extract, x);
  // The true argument gives extract the bag options; test passes false below and gets the hash
  // options instead.
  add_fixity_options(extract, x.Fixity, true);
  // With --bag, the bag's data/ directory is where the export writes (see Fixity::target), so a
  // separate -d target is rejected.
  extract->get_option("--bag")->excludes("-d");
  add_read_options(extract, disc, true);

  auto* test = app.add_subcommand(
      "test", "Decipher every file without writing it and check every data file");
  add_cd_options(test, cd);
  // test keeps its own FixityOptions, while extract's live inside x. Both get the same command
  // line text after parsing.
  FixityOptions test_fixity;
  add_fixity_options(test, test_fixity, false);
  add_read_options(test, disc, false);

  MountOptions mount_options;
  auto* mount = app.add_subcommand(
      "mount", "Show the CD as a read-only folder of its decrypted files (FUSE)");
  add_cd_options(mount, cd);
  mount
      ->add_option("MOUNTPOINT", mount_options.MountPoint,
                   "The directory to show the CD in (Kelvora/ at its top)")
      ->required();
  mount->add_flag("-f,--foreground", mount_options.Foreground,
                  "Stay in the foreground until unmounted (Ctrl-C unmounts)");
  add_map_option(mount, mount_options.Disc);
  std::string unmount_point;
  auto* umount = app.add_subcommand("umount", "Unmount a CD mounted with kelvora mount");
  umount->add_option("MOUNTPOINT", unmount_point, "Where the CD is mounted")->required();

  BuildOptions b;
  auto* build = add_build_command(app, b);

  std::vector<char*> args;
  // CLI11's parse takes char**, so the const_cast only fits that signature. The pointers point
  // into the strings that platform.arguments() holds.
  for (const std::string& a : platform.arguments()) args.push_back(const_cast<char*>(a.c_str()));
  try {
    app.parse(static_cast<int>(args.size()), args.data());
  } catch (const CLI::ParseError& error) {
    // The parser's messages repeat the arguments, which may be names from
    // a CD (a shell's * over its folder): each line goes out escaped.
    std::ostringstream out;
    std::ostringstream err;
    // app.exit writes the help, the version or the error into these streams instead of the
    // console. A code of 0 means --help, --help-all or --version was asked for; every other parse
    // failure becomes EXIT_USAGE, whatever code CLI11 itself returned.
    const int code = app.exit(error, out, err);
    std::fputs(terminal_lines(out.str()).c_str(), stdout);
    std::fputs(terminal_lines(err.str()).c_str(), stderr);
    return code == 0 ? EXIT_ALL_DONE : EXIT_USAGE;
  }

  // Messages escape names in the code page of what is being handled: the stored names for build,
  // the CD's names for every other command.
  install_message_handler(build->parsed() ? b.Codepage : cd.Codepage);
  // FUSE handles the signals of a mount in the foreground (Ctrl-C unmounts).
  if (!mount->parsed()) stop_at_once_on_signals();
  // Both fixity option sets get the text, because which of the two commands runs is only known
  // below.
  x.Fixity.CommandLine = test_fixity.CommandLine = command_line_text(platform.arguments());
  try {
    // The order of these checks does not matter, since only one command can be parsed. Each run_
    // function returns the process exit code.
    if (info->parsed()) return run_info(cd);
    if (list->parsed()) return run_list(cd, json, disc);
    if (extract->parsed()) return run_extract(cd, x, disc);
    if (test->parsed()) return run_test(cd, test_fixity, disc);
    if (mount->parsed()) return run_mount(cd, mount_options);
    if (umount->parsed()) return run_umount(unmount_point);
    if (build->parsed()) return run_build(b, KELVORA_DEFAULT_STUB);
  } catch (const std::bad_alloc&) {
    // A catalogue too large for this machine's memory is a damaged CD here,
    // never an abort.
    return fail(EXIT_DAMAGED, "out of memory");
  }
  // A fallback in case no branch above returned.
  return EXIT_USAGE;
}
