/*
 * Wires the damaged-disc options into CLI11 commands and applies them to a run. load_rescue_map
 * reads a ddrescue mapfile and checks it against the opened image. read_damaged then copies the
 * retries, the salvage flag and the map's holes into an export's options and, off Windows, raises
 * the open-file limit so an export in disc order can keep many folders open. print_damaged_files
 * reports afterwards which files came out short. The map filled by load_rescue_map must outlive
 * the export, since read_damaged stores a pointer to its holes.
 */
#include "cli/damaged_disc.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#if !defined(_WIN32)
#include <sys/resource.h>
#endif

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/output.h"
#include "viewer/base/file_system.h"
#include "viewer/container/iso_image.h"

namespace kelvora::cli {

void add_map_option(CLI::App* command, DiscReadOptions& options) {
  command->add_option("--map", options.Map,
                      "GNU ddrescue's mapfile of the image given as CD: every area it does "
                      "not mark finished (+) is a hole, never data");
}

void add_read_options(CLI::App* command, DiscReadOptions& options, bool salvage) {
  add_map_option(command, options);
  // CLI11 rejects a value outside 0 to 100 while parsing, before the command runs.
  command
      ->add_option("--retries", options.Retries,
                   "Tries after the first for each 2048-byte sector that fails to read, once a "
                   "read has failed (default 3; 0 reads each sector once)")
      ->check(CLI::Range(0u, 100u));
  // Commands that pass false never offer --salvage.
  if (salvage)
    command->add_flag("--salvage", options.Salvage,
                      "Write a file that stays unreadable in places whole in length, with zero "
                      "bytes where the disc gave nothing (named with its ranges); by default "
                      "such a file is not written");
}

int load_rescue_map(const DiscReadOptions& options, const CdSession& session, RescueMap& map) {
  // Without --map the map stays as the caller left it and the run goes on.
  if (!options.Map) return EXIT_ALL_DONE;
  // A mapfile needs an image: when the CD's files come from anything but an IsoImage, such as a
  // folder, the dynamic_cast gives null.
  const auto* image = dynamic_cast<const IsoImage*>(session.Viewer.Files.get());
  if (!image)
    return fail(EXIT_USAGE, "--map describes an image of a disc; " + terminal_text(*options.Map) +
                                " cannot go with a CD that is a folder");
  FilePtr in = open_file(*options.Map, "rb");
  if (!in) return fail(EXIT_USAGE, "cannot read the mapfile " + terminal_text(*options.Map));
  std::string text;
  char buffer[65536];
  // Reading stops as soon as the text passes MAX_RESCUE_MAP bytes, so at most that plus one 64 KiB
  // buffer is held; parse_rescue_map then judges the text.
  for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, in.get())) > 0;) {
    text.append(buffer, n);
    if (text.size() > MAX_RESCUE_MAP) break;
  }
  std::string why = parse_rescue_map(text, map);
  // The size check runs only when the text parsed, so the first problem found is the one reported.
  if (why.empty()) why = rescue_map_mismatch(map, image->size());
  if (!why.empty())
    return fail(EXIT_USAGE, "the mapfile " + terminal_text(*options.Map) +
                                " does not describe the image " + terminal_text(image->path()) +
                                ": " + why);
  // The viewer file was read to open the CD: zeros in it would have been
  // taken for its catalogue.
  const FileRange viewer = open_viewer_range(session.Viewer);
  // Any hole overlapping the viewer file's span, from Start to Start + Length, means the catalogue
  // this session was opened from may hold zeros, so the run stops with EXIT_DAMAGED rather than a
  // usage error.
  if (viewer && !ranges_within(map.Holes, viewer.Start, viewer.Start + viewer.Length).empty())
    return fail(EXIT_DAMAGED,
                "the mapfile marks part of the viewer file (its catalogue) as not "
                "read: the CD cannot be opened from this image");
  return EXIT_ALL_DONE;
}

void read_damaged(ExportOptions& x, const DiscReadOptions& options, const RescueMap& map) {
  x.ReadDamaged = true;
  x.Reading.Retries = options.Retries;
  // The pointer aims into the caller's map, which must stay alive for the whole export; without
  // --map no holes are known in advance.
  x.Reading.KnownHoles = options.Map ? &map.Holes : nullptr;
  x.Salvage = options.Salvage;
  // The benchmark compares with the catalogue's order.
  const char* order = std::getenv("KELVORA_READ_ORDER");
  // Disc order is the default; only KELVORA_READ_ORDER set to exactly catalogue turns it off.
  x.DiscOrder = !(order && std::string(order) == "catalogue");
#if !defined(_WIN32)
  // Each folder of an export in disc order holds a descriptor: as many as
  // the system lets this process have, less a margin for the data files,
  // the file being written and the terminal.
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0) {
    constexpr rlim_t MOST_WANTED = 65536;
    const rlim_t wanted = std::min(limit.rlim_max, MOST_WANTED);
    // The soft limit is raised toward the hard limit, capped at 65536, then read back, because
    // setrlimit may refuse.
    if (limit.rlim_cur < wanted) {
      limit.rlim_cur = wanted;
      ::setrlimit(RLIMIT_NOFILE, &limit);
      ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    const rlim_t usable = std::min(limit.rlim_cur, MOST_WANTED);
    // 256 descriptors are kept back: a soft limit of 1024 leaves 768 folders, while at 656 or
    // below MostHeldFolders is left as it was.
    if (usable > 656) x.MostHeldFolders = static_cast<std::size_t>(usable - 256);
  }
#endif
}

void print_damaged_files(const CdSession& session, const std::vector<DamagedFile>& damaged,
                         bool tested, std::FILE* out) {
  // Nothing is printed when every file read whole.
  if (damaged.empty()) return;
  std::fprintf(out, "%zu %s not read whole (unreadable bytes, first-last):\n", damaged.size(),
               damaged.size() == 1 ? "file was" : "files were");
  for (const DamagedFile& d : damaged) {
    std::string path = entry_path(session, d.Entry);
    // A file that no folder shows has no catalogue path, so its raw location is printed instead.
    if (path.empty()) path = session.utf8(d.Where);
    // A test run writes nothing, so the note about writing only follows an extraction.
    std::fprintf(out, "  %s: %s%s\n", terminal_text(path).c_str(), ranges_text(d.Holes).c_str(),
                 tested      ? ""
                 : d.Written ? " (written with zeros there)"
                             : " (not written)");
  }
}

}  // namespace kelvora::cli
