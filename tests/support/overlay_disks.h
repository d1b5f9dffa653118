#pragma once
// Device-mapper overlays over member disks, as a technician makes them to work on copies: disks
// that sysfs shows without model or serial, each a fake disk of bytes of its own, numbered as a
// start of the machine numbers them.
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "drives/lldrive.h"
#include "platform/devcatalog.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"

namespace rq::test {

class OverlayDisks {
 public:
  // Disk k (0, 1, ...) of 64 sectors holds the byte Fills[k] throughout.
  explicit OverlayDisks(const std::vector<uint8_t>& Fills) {
    for (uint8_t fill : Fills) {
      disks_.push_back(std::make_shared<FakeDisk>());
      disks_.back()->Data.assign(64 * 512, fill);
    }
  }
  // A start at which dm-n, disk HD(128+n):, is overlay "overlay-" + Names[n] over disk
  // Names[n] - 'a' ("ba": dm-0 is overlay-b over disk 1, dm-1 overlay-a over disk 0).
  void Start(const std::string& Names) { Start(Names, Names); }
  // A start at which dm-n, disk HD(128+n):, is overlay "overlay-" + Names[n] (UUID "CRYPT-" and
  // its name) made over disk Over[n] - 'a', as the kernel shows it: its slaves/ leads to its
  // origin, the whole disk sd(b+n) (numbered after the overlays), which sysfs shows with model
  // "ORIGIN" and the serial "S-" and the disk's letter (disk 0 "S-A"). Start("ab", "ba"): the
  // overlays made again under their old names over origins that came up the other way round.
  void Start(const std::string& Names, const std::string& Over) {
    const size_t count = Names.size();
    for (size_t n = 0; n < count; ++n) {
      const std::string dev = "dm-" + std::to_string(n), name = std::string("overlay-") + Names[n];
      const std::string origin = std::string("sd") + static_cast<char>('b' + n);
      const auto disk = static_cast<size_t>(Over[n] - 'a');
      sys_.Disk(origin, 64);
      sys_.Put("block/" + origin + "/device/model", "ORIGIN\n");
      sys_.Put("block/" + origin + "/device/serial", std::string("S-") + static_cast<char>('A' + disk) + "\n");
      sys_.Dm_Disk(dev, 64, name, "CRYPT-" + name, {"block/" + origin});
      devices_.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(n), disks_[disk]);
      devices_.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(count + n), disks_[disk]);
    }
    Restart_Catalog_Numbers();
  }
  // Disk k, as made.
  const FakeDisk& Disk(size_t k) const { return *disks_.at(k); }

 private:
  DeviceMapGuard noMap_{std::nullopt};
  FakeSysfs sys_;
  FakeDevices devices_;
  std::vector<std::shared_ptr<FakeDisk>> disks_;
};

// The first byte of sector Sector of a drive, a failure where it cannot be read.
inline uint8_t First_Byte(TLowLevelDrive& d, int64_t Sector = 0) {
  std::array<uint8_t, 512> b{};
  uint16_t err = 0;
  EXPECT_TRUE(d.Read(Sector, 1, b.data(), err)) << err;
  return b[0];
}

}  // namespace rq::test
