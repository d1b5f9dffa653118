#pragma once
// Fake disks for the device layer: memory-backed disks that open by their Windows device name
// while a FakeDevices lives. A disk can be strict about alignment like an O_DIRECT device (a
// misaligned buffer, offset or length fails with 87), fail chosen 512-byte sectors with an I/O
// error, refuse its exclusive writable handle (as the kernel does while a partition is
// mounted), fail its length query, and it records every transfer.
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/blockdev.h"

namespace rq::test {

struct FakeTransfer {
  bool Write = false;
  int64_t Offset = 0, Bytes = 0;
  bool operator==(const FakeTransfer&) const = default;
};

struct FakeDisk {
  std::vector<uint8_t> Data;        // the disk's bytes
  int32_t SectorSize = 512;         // logical sector size the disk reports
  bool Strict = false;              // refuse misaligned transfers with 87
  std::set<int64_t> BadSectors;     // 512-byte sectors that fail with 1117 (EIO)
  bool PartialFailures = false;     // a bad sector past a transfer's start answers the bytes before
                                    // it, with the error, as a device node's read-until-done does
  uint32_t ExclusiveError = 0;      // nonzero: the writable handle is refused with it
  bool LengthFails = false;         // the length query fails (1, invalid function)
  int64_t ReportedLength = -1;      // >= 0: the length the disk claims instead of Data's
  std::vector<FakeTransfer> Log;    // every transfer that reached the disk, in order
  int Refused = 0;                  // transfers refused for their alignment
  int Opens = 0;

  // A disk of sectors 512-byte sectors; sector i holds the byte (i * 7 + k) & 0xFF at offset k.
  static std::shared_ptr<FakeDisk> Patterned(int64_t sectors, int32_t sectorSize = 512, bool strict = false);
  static uint8_t Pattern(int64_t sector, int k) { return static_cast<uint8_t>((sector * 7 + k) & 0xFF); }
};

// Installs itself as the device opener while it lives; names it does not know fail with 2.
class FakeDevices {
 public:
  FakeDevices();
  ~FakeDevices();
  FakeDevices(const FakeDevices&) = delete;
  FakeDevices& operator=(const FakeDevices&) = delete;
  // Makes winName ("\\.\PHYSICALDRIVE0") open disk.
  void Add(const std::string& winName, std::shared_ptr<FakeDisk> disk);

 private:
  std::map<std::string, std::shared_ptr<FakeDisk>> disks_;
  TDeviceOpener previous_;
};

}  // namespace rq::test
