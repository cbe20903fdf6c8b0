// Disc drives and other block devices read as a disc image in place: a CD
// in /dev/sr0, a loop device over an image.  The device's size is the one
// it tells itself (a block device has no file length), and it is read in
// whole sectors through the system's cache.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>

namespace kelvora {

// True when path names a block device.
bool is_block_device(const std::string& path);

// The size in bytes of the block device open as file, from the device's
// own size call; nothing when it cannot tell.
std::optional<std::uint64_t> block_device_size(std::FILE* file);

}  // namespace kelvora
