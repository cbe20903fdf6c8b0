/*
 * Tells block devices apart by their stat mode and asks the kernel for their size by ioctl. Linux
 * reports bytes directly, while macOS gives a block count and a block size that are multiplied.
 * Other systems never report a size.
 */
#include <sys/ioctl.h>
#include <sys/stat.h>

#include "viewer/base/block_device.h"

#if defined(__linux__)
#include <linux/fs.h>
#elif defined(__APPLE__)
#include <sys/disk.h>
#endif

namespace kelvora {

bool is_block_device(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link that points at a device also counts as one.
  return ::stat(path.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
}

std::optional<std::uint64_t> block_device_size(std::FILE* file) {
  if (!file) return std::nullopt;
  const int fd = ::fileno(file);
#if defined(__linux__)
  std::uint64_t bytes = 0;
  if (::ioctl(fd, BLKGETSIZE64, &bytes) == 0) return bytes;
#elif defined(__APPLE__)
  std::uint64_t blocks = 0;
  std::uint32_t block_size = 0;
  if (::ioctl(fd, DKIOCGETBLOCKCOUNT, &blocks) == 0 &&
      ::ioctl(fd, DKIOCGETBLOCKSIZE, &block_size) == 0)
    return blocks * block_size;
#else
  (void)fd;
#endif
  // Reached when an ioctl fails, or when the platform has no size call at all.
  return std::nullopt;
}

}  // namespace kelvora
