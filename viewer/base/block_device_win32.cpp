/*
 * Treats a drive volume named like \\.\D: as a block device. Its size comes from the disk length
 * control code, sent to the Win32 handle behind the C stream.
 */
#include <io.h>
#include <windows.h>
#include <winioctl.h>

#include "viewer/base/block_device.h"

namespace kelvora {

// Only names of exactly six characters match, so longer device paths are not treated as block
// devices.
bool is_block_device(const std::string& path) {
  // \\.\D: names the volume of drive D itself, a CD drive among them.
  return path.size() == 6 && path.compare(0, 4, "\\\\.\\") == 0 && path[5] == ':';
}

std::optional<std::uint64_t> block_device_size(std::FILE* file) {
  if (!file) return std::nullopt;
  // _get_osfhandle turns the C runtime descriptor into the Win32 handle that DeviceIoControl
  // needs.
  const HANDLE device = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (device == INVALID_HANDLE_VALUE) return std::nullopt;
  GET_LENGTH_INFORMATION length{};
  DWORD returned = 0;
  // The call fails for handles that are not disks or volumes, and the caller then gets no size.
  if (!DeviceIoControl(device, IOCTL_DISK_GET_LENGTH_INFO, nullptr, 0, &length, sizeof length,
                       &returned, nullptr))
    return std::nullopt;
  return static_cast<std::uint64_t>(length.Length.QuadPart);
}

}  // namespace kelvora
