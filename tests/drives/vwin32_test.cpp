// The BIOS status texts and the legacy services that do not exist here; the error texts of
// disks and volumes that use them.
#include "drives/vwin32.h"

#include <gtest/gtest.h>

#include "drives/biosdrive.h"
#include "drives/volumeio.h"
#include "platform/winerror.h"
#include "support/disk_files.h"
#include "support/fake_sysfs.h"
#include "support/scratch_dir.h"

namespace rq::test {
namespace {

TEST(Int13Texts, TableByLow16Bits) {
  struct Case {
    uint32_t Code;
    const char* Text;
  };
  for (Case c : {Case{1, "Bad command"}, Case{16, "Data error (uncorrectable CRC or ECC)"}, Case{170, "Drive not ready"},
                 Case{255, "Sense operation failed"}, Case{0, ""}, Case{18, ""}, Case{256, ""},
                 Case{0x10001, "Bad command"}, Case{0x100000, ""}})
    EXPECT_EQ(Int13_Error_Text(c.Code), c.Text) << c.Code;
}

TEST(Int13Texts, LegacyServicesAreNotAvailable) {
  uint8_t block[98] = {};
  EXPECT_FALSE(Lock_Logical_Volume(3, 0, 0));
  EXPECT_EQ(VWin32_Last_Error(), kVWin32NotWin9x);
  EXPECT_FALSE(Unlock_Logical_Volume(3));
  EXPECT_FALSE(Lock_Physical_Volume(0x80, 0, 0));
  EXPECT_FALSE(Unlock_Physical_Volume(0x80));
  EXPECT_FALSE(Get_Media_ID(3, block));
  EXPECT_FALSE(Get_Drive_Map_Info(3, block));
  EXPECT_FALSE(Get_Device_Parameters(3, true, block, 98));
  EXPECT_FALSE(Abs_Disk_Read(3, 0, 1, block));
  EXPECT_FALSE(Abs_Disk_Write(3, 0, 1, block));
  EXPECT_EQ(VWin32_Last_Error(), kVWin32NotWin9x);
  for (uint8_t b : block) EXPECT_EQ(b, 0) << "nothing is touched";
}

// The texts of disks and volumes: the platform's numbers keep their own meaning, other device
// codes read as BIOS statuses, the drive model's codes as the drive model says.
TEST(Int13Texts, ErrorTextsOfDisksAndVolumes) {
  ScratchDir dir;
  FakeSysfs sys;
  Make_Disk_File(dir / "d.bin", 64);
  DeviceMapGuard map("PHYSICALDRIVE0=" + dir / "d.bin" + ";C:=" + dir / "d.bin");
  TBiosDrive disk(TDriveId{int64_t{128}}, nullptr);
  TLogicalDisk volume(TDriveId{int64_t{3}}, nullptr);
  ASSERT_TRUE(disk.Is_Open());
  ASSERT_TRUE(volume.Is_Open());
  for (const TLowLevelDrive* d : {static_cast<const TLowLevelDrive*>(&disk), static_cast<const TLowLevelDrive*>(&volume)}) {
    EXPECT_EQ(d->Info_Error_Code(ERROR_ACCESS_DENIED), "Access is denied. (5)") << "not \"Reset failed\"";
    EXPECT_EQ(d->Info_Error_Code(ERROR_IO_DEVICE),
              "The request could not be performed because of an I/O device error. (1117)");
    EXPECT_EQ(d->Info_Error_Code(10), "Bad sector detected (10)");
    EXPECT_EQ(d->Info_Error_Code(224), "Status register error (224)");
    EXPECT_EQ(d->Info_Error_Code(300), "Unknown error (300)");
    EXPECT_EQ(d->Info_Error_Code(0xFF04), "Sector out of range (65284)");
    EXPECT_EQ(d->Info_Error_Code(0xFE05), "Unknown error (65029)");
    EXPECT_EQ(d->Info_Error_Code(0), "Ok (0)");
  }
}

}  // namespace
}  // namespace rq::test
