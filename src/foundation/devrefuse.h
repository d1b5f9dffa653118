#pragma once
// The refusal every writer of an output file shares: an image, a segment or a virtual image is
// a file, never a device.
#include <string>

namespace rq {

// Raises EFCreateError when name names a device rather than a file (Names_Device: a block or
// character device node, also reached through a link, or a name in the kernel's device file
// system). A file there would be a file in the system's device folder (held in memory), or
// write a disk, which is written from the disk page only. A memory file system mounted inside
// /dev (/dev/shm) is a folder of files like any other.
void Refuse_Device_Name(const std::string& name);

}  // namespace rq
