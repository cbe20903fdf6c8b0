// The tool's options for a damaged disc: retries, salvage, ddrescue's
// mapfile, and the closing list of the files that did not read whole.
#pragma once

#include <CLI/CLI.hpp>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "cli/cd_session.h"
#include "viewer/container/rescue_map.h"
#include "viewer/extract/engine.h"

namespace kelvora::cli {

struct DiscReadOptions {
  unsigned Retries = DEFAULT_READ_RETRIES;
  bool Salvage = false;
  std::optional<std::string> Map;  // --map: ddrescue's mapfile of the image
};

// --map on any command; --retries too where files are read; --salvage
// where they are written.
void add_map_option(CLI::App* command, DiscReadOptions& options);
void add_read_options(CLI::App* command, DiscReadOptions& options, bool salvage);

// Reads the mapfile of --map and checks it against the CD opened in the
// session: an image whose size it describes, and whose viewer file it
// does not mark unread.  Returns an exit code (0 also without --map).
int load_rescue_map(const DiscReadOptions& options, const CdSession& session, RescueMap& map);

// Sets an export up to read a damaged disc with these options.
void read_damaged(ExportOptions& x, const DiscReadOptions& options, const RescueMap& map);

// The files that did not read whole, each with its unreadable bytes, after
// the closing line.
// tested: read without writing.  To out (stdout, or stderr where stdout
// holds a checksum list).
void print_damaged_files(const CdSession& session, const std::vector<DamagedFile>& damaged,
                         bool tested, std::FILE* out);

}  // namespace kelvora::cli
