#pragma once
// What tells one attachment of a disk from the next. The catalog's numbers hold while a disk
// stays attached; a choice the user made about a disk holds as long, and no longer: a disk
// detached and attached again under the same name (a loop device given its file anew, a USB
// disk plugged back in) is asked about afresh.
#include <string>

#include "platform/devcatalog.h"

namespace rq {

// A text equal for the device Entry names while it stays attached, and different after it was
// detached and attached again or another device took its name: for a device known to sysfs its
// name and device number, the kernel's sequence number of the attachment (diskseq) where the
// kernel has one, the number of its sysfs folder (made anew for a device attached anew) and, for
// a loop device, the file and offset behind it; for a plain file standing in for a disk its path,
// device and inode. "" when the entry names nothing that exists. Raises nothing.
std::string Attach_Key(const TDeviceEntry& Entry);

}  // namespace rq
