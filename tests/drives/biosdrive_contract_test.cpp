// The drive contract for physical disks, over a plain file made into physical drive 0 by
// RAIDQ_DEVICE_MAP.
#include "drives/biosdrive.h"
#include "drives/drive_contract.h"
#include "support/fake_sysfs.h"
#include "support/scratch_dir.h"

namespace rq::test {

namespace {

// The file standing in for the disk and the map that names it, alive as long as any drive on it.
struct MappedDisk {
  ScratchDir dir;
  std::unique_ptr<DeviceMapGuard> map;
};

class MappedBiosDrive : public TBiosDrive {
 public:
  explicit MappedBiosDrive(std::shared_ptr<MappedDisk> disk)
      : TBiosDrive(TDriveId{int64_t{128}}, nullptr), disk_(std::move(disk)) {}
  std::unique_ptr<TLowLevelDrive> Duplicate_Instance() const override {
    return std::make_unique<MappedBiosDrive>(disk_);
  }

 private:
  std::shared_ptr<MappedDisk> disk_;
};

}  // namespace

template <>
struct DriveContractTraits<TBiosDrive> {
  static std::unique_ptr<TLowLevelDrive> Make(int64_t sectors) {
    auto disk = std::make_shared<MappedDisk>();
    std::vector<uint8_t> bytes(sectors * 512);
    for (int64_t i = 0; i < sectors; ++i)
      for (int k = 0; k < 512; ++k) bytes[i * 512 + k] = Pattern_Byte(i, k);
    const std::string path = disk->dir.Put("disk0.img", bytes);
    disk->map = std::make_unique<DeviceMapGuard>("PHYSICALDRIVE0=" + path);
    auto d = std::make_unique<MappedBiosDrive>(disk);
    EXPECT_EQ(d->No, 128);
    return d;
  }
};

INSTANTIATE_TYPED_TEST_SUITE_P(PhysicalDisk, DriveContract, ::testing::Types<TBiosDrive>);

}  // namespace rq::test
