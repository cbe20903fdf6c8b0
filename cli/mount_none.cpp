// The mount commands of a build without libfuse 3.
#include "cli/exit_codes.h"
#include "cli/mount.h"
#include "cli/output.h"

namespace kelvora::cli {
namespace {

// Both mount commands of this build end here, with EXIT_USAGE and a line saying what to install or
// use instead.
int not_built() {
#if defined(_WIN32)
  // On Windows the message names the other ways to reach the files rather than a library to build
  // with.
  return fail(EXIT_USAGE,
              "FUSE is not available: mounting a CD works on Linux and macOS; on Windows use "
              "kelvora extract, or the viewer on the CD");
#else
  return fail(EXIT_USAGE,
              "FUSE is not available: this kelvora was built without libfuse 3; install "
              "libfuse3-dev and pkg-config (macOS: macFUSE or FUSE-T) and build it again");
#endif
}

}  // namespace

int run_mount(const CdOptions&, const MountOptions&) { return not_built(); }
int run_umount(const std::string&) { return not_built(); }
// False here, as each command above only fails.
bool mount_built() { return false; }

}  // namespace kelvora::cli
