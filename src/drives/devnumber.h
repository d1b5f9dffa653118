#pragma once
// The device records by which a volume tells where it lies: one extent of a volume on a disk and
// the storage device number of a device (the layouts the operating system reports them in).
#include <cstdint>

namespace rq {

struct TDISK_EXTENT {
  uint32_t DiskNumber = 0;     // physical drive number n (BIOS number 128 + n)
  int64_t StartingOffset = 0;  // bytes from the start of the disk
  int64_t ExtentLength = 0;    // bytes
};

struct TSTORAGE_DEVICE_NUMBER {
  uint32_t DeviceType = 0;  // 7: a disk
  uint32_t DeviceNumber = 0;
  uint32_t PartitionNumber = 0;  // 1-based; 0 for the whole device
};

}  // namespace rq
