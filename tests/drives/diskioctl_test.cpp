// Drive layout from sector 0, device numbers and volume extents over a fake sysfs.
#include "drives/diskioctl.h"

#include <gtest/gtest.h>

#include "drives/ntio.h"
#include "foundation/errdef.h"
#include "support/disk_files.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/scripted_ui.h"

namespace rq::test {

TEST(DeviceNumbers, Texts) {
  // Type 7 prints as DISK, 45 as MASS_STORAGE and 2 as CD_ROM, while types 0 and 46 give "n/a".
  const struct { uint32_t type, dev, part; const char* text; } cases[] = {
      {0, 0, 0, "n/a"}, {7, 0, 0, "DISK0#0"}, {7, 2, 1, "DISK2#1"}, {45, 1, 3, "MASS_STORAGE1#3"},
      {2, 0, 0, "CD_ROM0#0"}, {46, 1, 1, "n/a"}};
  for (const auto& c : cases) EXPECT_EQ(Device_Number_Text({c.type, c.dev, c.part}), c.text);
  EXPECT_EQ(Device_Type_Name(0), "?");
  EXPECT_EQ(Device_Type_Name(39), "8042_PORT");
}

TEST(DeviceNumbers, VolumesLieOnCataloguedDisks) {
  FakeSysfs sys;
  sys.Disk("sda", 1000);
  sys.Disk("sdb", 5000);
  sys.Put("block/sdb/sdb2/partition", "2\n");
  sys.Put("block/sdb/sdb2/start", "2048\n");
  sys.Put("block/sdb/sdb2/size", "1024\n");
  sys.Put("block/sdb/sdb3/partition", "junk\n");
  // C is a partition of sdb and E the whole of sda. D has a partition file that is not a number, F
  // is a plain file, G climbs out of /dev, and H is unmapped.
  DeviceMapGuard map(std::string("C:=/dev/sdb2;D:=/dev/sdb3;E:=/dev/sda;F:=/tmp/plain.img;G:=/dev/../etc"));
  TSTORAGE_DEVICE_NUMBER n{};
  uint32_t code = 0;
  std::string status;
  ASSERT_TRUE(Volume_Device_Number_Ex(3, n, code, status));
  // sdb is catalogued as disk 1, and its partition number comes from the partition file.
  EXPECT_EQ(Device_Number_Text(n), "DISK1#2");
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(status, "OK");
  ASSERT_TRUE(Volume_Device_Number(5, n));
  EXPECT_EQ(Device_Number_Text(n), "DISK0#0") << "a whole disk";
  // Each failing volume clears the number's type and reports code 2. Volume 0 and volume 27 lie
  // outside the drive letters.
  for (int32_t vol : {4, 6, 7, 8, 0, 27}) {
    n = {7, 7, 7};
    EXPECT_FALSE(Volume_Device_Number_Ex(vol, n, code, status)) << vol;
    EXPECT_EQ(n.DeviceType, 0u) << vol;
    EXPECT_EQ(code, 2u) << vol;
  }
  EXPECT_FALSE(Get_Storage_Device_Number("", n, code, status));
  EXPECT_EQ(status, "ERROR INVALID HANDLE");

  TVolumeExtentsBuffer buf{};
  ASSERT_TRUE(Get_Volume_Disk_Extents(3, buf, code, status));
  const auto ext = Disk_Extents_Of(buf);
  ASSERT_EQ(ext.size(), 1u);
  EXPECT_EQ(ext[0].DiskNumber, 1u);
  // The sysfs start and size are counted in 512-byte sectors and are returned in bytes.
  EXPECT_EQ(ext[0].StartingOffset, 2048 * 512);
  EXPECT_EQ(ext[0].ExtentLength, 1024 * 512);
  buf.fill(0xFF);
  EXPECT_FALSE(Get_Volume_Disk_Extents(6, buf, code, status));
  // A failed query leaves the buffer zeroed rather than holding the earlier 0xFF fill.
  EXPECT_EQ(buf, TVolumeExtentsBuffer{});
  buf.fill(0xFF);
  // An all-0xFF count is clamped to kMaxDiskExtents, so the decoder stays within the buffer.
  EXPECT_EQ(Disk_Extents_Of(buf).size(), kMaxDiskExtents) << "a hostile count stays inside the buffer";
}

class DriveLayout : public ::testing::Test {
 protected:
  // The bounce buffers are reset before and after each test so that none of them carries over.
  void SetUp() override { NT_Reset_Bounce_Buffers(); }
  void TearDown() override { NT_Reset_Bounce_Buffers(); }
  std::shared_ptr<FakeDisk> Disk(const TBuf512& mbr) {
    auto d = FakeDisk::Patterned(100, 512, true);
    // Overwrites the start of the fake disk with the given sector and registers it as physical
    // drive 0.
    std::copy(mbr.begin(), mbr.end(), d->Data.begin());
    devices_.Add("\\\\.\\PHYSICALDRIVE0", d);
    return d;
  }
  // With no device map, drives are found only through the registered fake devices.
  DeviceMapGuard noMap_{std::nullopt};
  FakeSysfs sys_;
  FakeDevices devices_;
};

TEST_F(DriveLayout, SignatureAndEntriesFromSectorZero) {
  Disk(Mbr(0xDEADBEEF, {{0x07, 2048, 4096, true}, {0x05, 8192, 100}}));
  TDriveLayout l;
  ASSERT_TRUE(l.Open_Drive(0));
  EXPECT_EQ(l.DriveNo, 0);
  ASSERT_TRUE(l.Get_Drive_Layout());
  // All four table slots count, even though only two entries are filled.
  EXPECT_EQ(l.Get_Count(), 4u);
  EXPECT_EQ(l.Get_Info_String(false), "4 partitions, signature=DEADBEEF");
  const auto pi = Decode_Partition_Information(l.Get_PartitionInformation(0));
  EXPECT_EQ(pi.StartingOffset, 2048 * 512);
  EXPECT_EQ(pi.PartitionLength, 4096 * 512);
  EXPECT_EQ(pi.PartitionNumber, 1u);
  EXPECT_EQ(pi.BootIndicator, 1);
  EXPECT_EQ(l.Get_PartitionInformation(4), nullptr);
  EXPECT_EQ(l.Get_PartitionInformation(-1), nullptr);
  // The location lookup needs both the start sector and the count to match exactly.
  EXPECT_EQ(l.Get_PartitionInformation_By_Location(8192, 100), l.Get_PartitionInformation(1));
  EXPECT_EQ(l.Get_PartitionInformation_By_Location(8192, 99), nullptr);
  // Offsets and lengths are printed in bytes with thousands separators, followed by the sector
  // count in brackets. HiddenSectors repeats the start sector, and each line ends in CRLF.
  EXPECT_EQ(l.Get_PartitionInformation_String(0),
            "StartingOffset=1,048,576 (2,048)\r\nPartitionLength=2,097,152 (4,096)\r\nHiddenSectors=2,048\r\n"
            "PartitionNumber=1\r\nPartitionType=7\r\nBootIndicator=1\r\nRecognizedPartition=1\r\n"
            "RewritePartition=0\r\n");
  ASSERT_TRUE(l.Make_WorkList());
  EXPECT_EQ(l.WorkList->size(), 3u) << "the extended container is left out";
  // Writing, deleting and refreshing the layout all report failure on this fake drive.
  EXPECT_FALSE(l.Set_Drive_Layout());
  EXPECT_FALSE(l.Delete_Drive_Layout());
  EXPECT_FALSE(l.Update_Properties());
}

TEST_F(DriveLayout, EntryTextsReadBackAndDeletion) {
  Disk(Mbr(1, {{0x83, 63, 1000}}));
  TDriveLayout l;
  ASSERT_TRUE(l.Open_Drive(0));
  ASSERT_TRUE(l.Get_Drive_Layout());
  const std::string text = l.Get_PartitionInformation_String(0);
  l.Set_PartitionInformation_String(2, text);
  EXPECT_EQ(l.Get_PartitionInformation_String(2), text) << "the text reads back to the same entry";
  // Digits that overflow turn into 0, a line without "=" is ignored, and any field left out is set
  // to 0.
  l.Set_PartitionInformation_String(2, "PartitionType=99999999999999999999999\r\nBogus\r\n");
  const auto pi = Decode_Partition_Information(l.Get_PartitionInformation(2));
  EXPECT_EQ(pi.PartitionType, 0) << "digits that do not fit count as 0";
  EXPECT_EQ(pi.StartingOffset, 0) << "a missing line counts as 0";
  l.Set_PartitionInformation_String(4, text);  // outside the entries: nothing happens
  l.Delete_Partition(0);
  // Deletion changes the entry's raw bytes in place; the test checks the bytes at offsets 24 and
  // 27.
  EXPECT_EQ(l.Get_PartitionInformation(0)[24], 0);
  EXPECT_EQ(l.Get_PartitionInformation(0)[27], 255);
  try {
    // An index outside 0-3 throws rather than being ignored, unlike
    // Set_PartitionInformation_String.
    l.Delete_Partition(4);
    FAIL();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Index does not exist in partition information: 4 (allowed 0-3)");
  }
  ScriptedUi ui;
  // The scripted UI closes the "not implemented" message with OK, so the call returns without
  // blocking.
  ui.Answer(mrOk);
  EXPECT_FALSE(l.Add_To_WorkList());
  EXPECT_EQ(ui.Calls()[0].Text, "not implemented");
}

TEST_F(DriveLayout, UnreadableOrForeignSectorsGiveNoLayout) {
  TDriveLayout none;
  // Without an open drive there is nothing to read, so the layout fails and the signature stays 0.
  EXPECT_FALSE(none.Get_Drive_Layout());
  EXPECT_EQ(none.Get_Signature(), 0u);
  auto gpt = Disk(Mbr(5, {{0xEE, 1, 99}}));
  TDriveLayout l;
  ASSERT_TRUE(l.Open_Drive(0));
  EXPECT_FALSE(l.Get_Drive_Layout()) << "a GPT disk";
  // After the rejection the layout buffer is left all zero rather than holding the entry that was
  // read.
  EXPECT_EQ(std::count(l.pLayout.begin(), l.pLayout.end(), 0), static_cast<long>(kLayoutBytes));
  gpt->Data[510] = 0;
  EXPECT_FALSE(l.Get_Drive_Layout()) << "no boot signature";
  // Drive 1 is not registered, so the open fails and the handle goes back to invalid.
  EXPECT_FALSE(l.Open_Drive(1));
  EXPECT_EQ(l.hDevice, kInvalidDevHandle);
}

TEST_F(DriveLayout, ABorrowedHandleStaysOpen) {
  Disk(Mbr(9, {{0x07, 63, 10}}));
  uint16_t err = 0;
  TDevHandle h = kInvalidDevHandle;
  ASSERT_TRUE(NT_Open_Drive(false, 128, h, err));
  const size_t open = Open_Device_Count();
  {
    TDriveLayout l;
    // A handle set from outside is borrowed: IsMyHandle is false, so destroying the layout leaves
    // the device open and the caller must close it.
    l.Set_Handle(h);
    EXPECT_FALSE(l.IsMyHandle);
    EXPECT_TRUE(l.Get_Drive_Layout());
    EXPECT_EQ(l.Get_Signature(), 9u);
  }
  EXPECT_EQ(Open_Device_Count(), open);
  EXPECT_TRUE(NT_Close_Drive(h, err));
}

}  // namespace rq::test
