// Raw sector transfers over fake disks: alignment, the bounce buffers with read-modify-write,
// the transfer limit, and how failures come back.
#include "drives/ntio.h"

#include <gtest/gtest.h>

#include <vector>

#include "platform/winerror.h"
#include "support/fake_device.h"
#include "support/scripted_ui.h"

namespace rq::test {

namespace {

// Drive number 128 (physical drive 0) maps to this name, as DeviceNamesByNumber shows, so
// registering the fake disk under it makes NT_Open_Drive(false, 128, ...) reach that disk.
const std::string kDisk0 = "\\\\.\\PHYSICALDRIVE0";

// Fixture for tests that use one fake physical drive. Bounce-buffer state is queried and reset
// through free functions that take no handle, so it is cleared both before and after every test.
class NtIo : public ::testing::Test {
 protected:
  // Without the reset, a buffer switched on by an earlier test would skip the direct attempt that
  // the misaligned-read test counts in Refused.
  void SetUp() override { NT_Reset_Bounce_Buffers(); }
  void TearDown() override {
    // Only a handle that Open set is closed; closing kInvalidDevHandle fails with
    // kNtNoPlatformCode, as CloseOfTheInvalidHandle shows.
    if (h_ != kInvalidDevHandle) NT_Close_Drive(h_, err_);
    NT_Reset_Bounce_Buffers();
  }
  // Opens disk as physical drive 0.
  void Open(std::shared_ptr<FakeDisk> disk) {
    disk_ = std::move(disk);
    devices_.Add(kDisk0, disk_);
    // An ASSERT inside a void helper ends only Open, not the calling test, so the test then runs
    // on with h_ still invalid.
    ASSERT_TRUE(NT_Open_Drive(false, 128, h_, err_));
  }
  // The fake's pattern depends on the absolute sector number and the byte offset, so a match
  // proves the bytes came from that exact sector.
  bool Holds_Pattern(const uint8_t* p, int64_t sector) const {
    for (int k = 0; k < 512; ++k)
      if (p[k] != FakeDisk::Pattern(sector, k)) return false;
    return true;
  }
  FakeDevices devices_;
  std::shared_ptr<FakeDisk> disk_;
  TDevHandle h_ = kInvalidDevHandle;
  uint16_t err_ = 0;
};

}  // namespace

// Volumes 1..26 become the letters A:..Z: and 27 becomes empty; physical numbers from 128 become
// PHYSICALDRIVE(n-128), so 140 gives 12; physical 0 and 1 give A: and B:, and 2 gives empty.
TEST(NtIoNames, DeviceNamesByNumber) {
  struct Case { bool volume; int32_t number; const char* name; };
  for (Case c : {Case{true, 1, "\\\\.\\A:"}, Case{true, 26, "\\\\.\\Z:"}, Case{true, 27, ""},
                 Case{false, 128, "\\\\.\\PHYSICALDRIVE0"}, Case{false, 140, "\\\\.\\PHYSICALDRIVE12"},
                 Case{false, 0, "\\\\.\\A:"}, Case{false, 1, "\\\\.\\B:"}, Case{false, 2, ""}})
    EXPECT_EQ(NT_Device_Name(c.volume, c.number), c.name) << c.number;
}

// lba and count are in 512-byte sectors and d is the device sector size. For 9/1/4096: eight
// sectors per device sector, so start is 8, one 4096-byte window, head (9-8)*512=512, tail
// 4096-512-512=3072.
TEST(NtIoAlign, AlignedRanges) {
  struct Case { int64_t lba, count, d, start, bytes, head, tail; };
  for (Case c : {Case{9, 1, 4096, 8, 4096, 512, 3072}, Case{16, 8, 4096, 16, 4096, 0, 0},
                 Case{15, 2, 4096, 8, 8192, 3584, 3584}, Case{3, 2, 1024, 2, 2048, 512, 512},
                 Case{5, 3, 2048, 4, 2048, 512, 0}, Case{7, 128, 4096, 0, 69632, 3584, 512},
                 Case{5, 1, 512, 5, 512, 0, 0}}) {
    int64_t start, bytes, head, tail;
    ASSERT_TRUE(Align_Sector_Range(c.lba, c.count, c.d, start, bytes, head, tail));
    EXPECT_EQ(start, c.start) << c.lba << "/" << c.d;
    EXPECT_EQ(bytes, c.bytes) << c.lba << "/" << c.d;
    EXPECT_EQ(head, c.head) << c.lba << "/" << c.d;
    EXPECT_EQ(tail, c.tail) << c.lba << "/" << c.d;
    // The widest case, 128 sectors from 7 on 4096, ends at sector 135 and rounds up to 136:
    // 136*512=69632 bytes, head 7*512=3584, tail 512, and it must still fit the buffer.
    EXPECT_LE(bytes, static_cast<int64_t>(kNtBounceBufferSize));
  }
}

TEST_F(NtIo, TransferLimitIs128Sectors) {
  Open(FakeDisk::Patterned(300));
  ScriptedUi ui;
  // One answer is queued for each refusal: the read raises one message and the write raises
  // another.
  ui.Answer(mrCancel).Answer(mrCancel);
  std::vector<uint8_t> buf(129 * 512, 0xEE);
  EXPECT_FALSE(NT_Read_Sectors(h_, 0, 129, 512, buf.data(), err_));
  EXPECT_EQ(err_, kNtNoPlatformCode);
  EXPECT_FALSE(NT_Write_Sectors(h_, 0, 129, 512, buf.data(), err_));
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[0].Text, "Reading more than 128 sectors: 129 (VQ#264)");
  EXPECT_EQ(ui.Calls()[1].Text, "Writing more than 128 sectors (VQ#336)");
  // An empty log and an untouched buf[0] show that the limit is checked before any transfer.
  EXPECT_TRUE(disk_->Log.empty()) << "nothing reached the disk";
  EXPECT_EQ(buf[0], 0xEE);
  // Exactly 128 sectors are allowed: from lba 1 the last sector is 128, found at offset 127*512.
  ASSERT_TRUE(NT_Read_Sectors(h_, 1, 128, 512, buf.data(), err_));
  EXPECT_EQ(err_, 0);
  EXPECT_TRUE(Holds_Pattern(buf.data() + 127 * 512, 128));
}

TEST_F(NtIo, NegativeCountIsRefusedWithoutTouchingTheBuffer) {
  Open(FakeDisk::Patterned(16));
  std::vector<uint8_t> buf(512, 0xEE);
  EXPECT_FALSE(NT_Read_Sectors(h_, 0, -1, 512, buf.data(), err_));
  EXPECT_EQ(err_, kNtNoPlatformCode);
  EXPECT_FALSE(NT_Write_Sectors(h_, 0, -1, 512, buf.data(), err_));
  EXPECT_TRUE(disk_->Log.empty());
  EXPECT_EQ(buf[0], 0xEE);
}

// A strict fake refuses transfers that are not aligned to its 4096-byte sectors. Sector 9 lies in
// device sector 1 (sectors 8..15), so after one refusal the retry reads 4096 bytes at byte 4096
// and copies out the 512 that start at head offset 512.
TEST_F(NtIo, MisalignedReadSwitchesOnTheBounceBufferAndReadsWholeDeviceSectors) {
  Open(FakeDisk::Patterned(64, 4096, /*strict=*/true));
  std::vector<uint8_t> buf(512);
  ASSERT_TRUE(NT_Read_Sectors(h_, 9, 1, 4096, buf.data(), err_));
  EXPECT_EQ(err_, 0);
  EXPECT_TRUE(Holds_Pattern(buf.data(), 9));
  EXPECT_EQ(disk_->Refused, 1) << "one direct attempt, then the retry through the buffer";
  // Reads and writes have separate buffers; a read turns on only its own.
  EXPECT_TRUE(NT_Bounce_Buffer_Exists(false));
  EXPECT_FALSE(NT_Bounce_Buffer_Exists(true));
  EXPECT_EQ(disk_->Log, (std::vector<FakeTransfer>{{false, 4096, 4096}}));
  // Later reads go through the buffer from the start.
  std::vector<uint8_t> run(3 * 512);
  // Sectors 15..17 span device sectors 1 and 2: offset 4096 and 8192 bytes, the same window as the
  // Align case 15/2. Refused staying at 1 shows no direct attempt is made any more.
  ASSERT_TRUE(NT_Read_Sectors(h_, 15, 3, 4096, run.data(), err_));
  EXPECT_EQ(disk_->Refused, 1);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(Holds_Pattern(run.data() + i * 512, 15 + i));
  EXPECT_EQ(disk_->Log.back(), (FakeTransfer{false, 4096, 8192}));
}

// Writing part of a device sector is a read-modify-write: device sector 1 is read into the write
// buffer, 512 bytes at offset 512 are overlaid, and the whole 4096 bytes are written back, so
// sectors 8 and 10..15 keep their data.
TEST_F(NtIo, PartialDeviceSectorWriteKeepsItsNeighbours) {
  Open(FakeDisk::Patterned(64, 4096, /*strict=*/true));
  const std::vector<uint8_t> before = disk_->Data;
  std::vector<uint8_t> src(512, 0xA5);
  ASSERT_TRUE(NT_Write_Sectors(h_, 9, 1, 4096, src.data(), err_)) << err_;
  EXPECT_TRUE(NT_Bounce_Buffer_Exists(true));
  EXPECT_EQ(disk_->Log, (std::vector<FakeTransfer>{{false, 4096, 4096}, {true, 4096, 4096}}));
  for (int64_t s = 0; s < 64; ++s) {
    const uint8_t* p = disk_->Data.data() + s * 512;
    if (s == 9)
      EXPECT_TRUE(std::equal(src.begin(), src.end(), p));
    else
      EXPECT_TRUE(std::equal(p, p + 512, before.data() + s * 512)) << "sector " << s;
  }
  // A write of whole device sectors goes out without reading first.
  disk_->Log.clear();
  // Sectors 16..23 are exactly device sector 2, with head and tail 0, so there is only one
  // 4096-byte write at byte 8192.
  std::vector<uint8_t> whole(8 * 512, 0x3C);
  ASSERT_TRUE(NT_Write_Sectors(h_, 16, 8, 4096, whole.data(), err_));
  EXPECT_EQ(disk_->Log, (std::vector<FakeTransfer>{{true, 8192, 4096}}));
  EXPECT_EQ(disk_->Data[16 * 512], 0x3C);
}

TEST_F(NtIo, UnsupportedSectorSizeIsRefusedOnceTheBufferIsInUse) {
  Open(FakeDisk::Patterned(64, 512, /*strict=*/true));
  // raw is 512-aligned, so raw+8 is not, and the strict disk refuses it; 1024 bytes leave room for
  // a full sector after the offset.
  alignas(512) uint8_t raw[1024];
  uint8_t* buf = raw + 8;  // a buffer a direct transfer refuses
  ASSERT_TRUE(NT_Read_Sectors(h_, 3, 1, 512, buf, err_));  // switches the buffer on
  EXPECT_TRUE(Holds_Pattern(buf, 3));
  ASSERT_TRUE(NT_Bounce_Buffer_Exists(false));
  ScriptedUi ui;
  ui.Answer(mrOk);
  // 520 is not one of the four sizes the bounce path accepts, so the call fails with a message and
  // no platform code.
  EXPECT_FALSE(NT_Read_Sectors(h_, 3, 1, 520, buf, err_));
  EXPECT_EQ(err_, kNtNoPlatformCode);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Sector size must be 512, 1024, 2048, or 4096, not 520");
}

TEST_F(NtIo, FailuresComeBackAsCodes) {
  auto disk = FakeDisk::Patterned(32);
  disk->BadSectors = {5};
  disk->ExclusiveError = ERROR_SHARING_VIOLATION;
  Open(disk);
  std::vector<uint8_t> buf(4 * 512);
  EXPECT_FALSE(NT_Read_Sectors(h_, 4, 2, 512, buf.data(), err_));
  EXPECT_EQ(err_, ERROR_IO_DEVICE);
  // A bad sector gives ERROR_IO_DEVICE, and a plain device error like that leaves the buffer off.
  EXPECT_FALSE(NT_Bounce_Buffer_Exists(false)) << "only an invalid parameter switches the buffer on";
  EXPECT_TRUE(NT_Read_Sectors(h_, 6, 2, 512, buf.data(), err_));
  // Past the end: a short read without a platform error, told as the device's end.
  EXPECT_FALSE(NT_Read_Sectors(h_, 30, 4, 512, buf.data(), err_));
  EXPECT_EQ(err_, ERROR_HANDLE_EOF);
  // The exclusive handle is refused (a mounted partition): nothing is written.
  const std::vector<uint8_t> before = disk_->Data;
  EXPECT_FALSE(NT_Write_Sectors(h_, 0, 1, 512, buf.data(), err_));
  EXPECT_EQ(err_, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(disk_->Data, before);
  // The invalid handle fails without the platform.
  EXPECT_FALSE(NT_Read_Sectors(kInvalidDevHandle, 0, 1, 512, buf.data(), err_));
  EXPECT_EQ(err_, kNtNoPlatformCode);
}

// A device node's read answers the bytes before a bad sector, with the error: that is the bad
// sector's I/O error, never the device's end.
TEST_F(NtIo, ABadSectorPartWayIsItsErrorNotTheEnd) {
  auto disk = FakeDisk::Patterned(32);
  disk->BadSectors = {5};
  disk->PartialFailures = true;
  Open(disk);
  std::vector<uint8_t> buf(4 * 512);
  EXPECT_FALSE(NT_Read_Sectors(h_, 4, 2, 512, buf.data(), err_));
  EXPECT_EQ(err_, ERROR_IO_DEVICE);
  // Starting at 2 gives three good sectors before sector 5, so the short count must still be
  // reported as the I/O error, not as EOF.
  EXPECT_FALSE(NT_Read_Sectors(h_, 2, 4, 512, buf.data(), err_));
  EXPECT_EQ(err_, ERROR_IO_DEVICE);
  EXPECT_TRUE(NT_Read_Sectors(h_, 6, 2, 512, buf.data(), err_));
  EXPECT_FALSE(NT_Read_Sectors(h_, 30, 4, 512, buf.data(), err_));
  EXPECT_EQ(err_, ERROR_HANDLE_EOF);
}

TEST_F(NtIo, CloseOfTheInvalidHandle) {
  const size_t open = Open_Device_Count();
  EXPECT_FALSE(NT_Close_Drive(kInvalidDevHandle, err_));
  EXPECT_EQ(err_, kNtNoPlatformCode);
  // The device count is unchanged, so closing an invalid handle opens and closes nothing.
  EXPECT_EQ(Open_Device_Count(), open);
}

// 129 and 130 name PHYSICALDRIVE1 and 2; 131 has no device. The reported heads and sectors make a
// cylinder 255*63=16065 sectors.
TEST_F(NtIo, GeometryOfDisks) {
  auto big = FakeDisk::Patterned(8, 4096);
  big->ReportedLength = int64_t{16065} * 3 * 4096 + 8192;
  auto noLength = FakeDisk::Patterned(16065 * 3);
  noLength->LengthFails = true;
  devices_.Add("\\\\.\\PHYSICALDRIVE1", big);
  devices_.Add("\\\\.\\PHYSICALDRIVE2", noLength);
  int64_t c = 0, hd = 0, s = 0, total = 0, bps = 0;
  const size_t open = Open_Device_Count();
  ASSERT_TRUE(NT_Get_Drive_Geometry(false, 129, c, hd, s, total, bps, err_));
  EXPECT_EQ(err_, 0);
  EXPECT_EQ(bps, 4096);
  // 16065*3*4096 bytes is 16065*3*8 512-byte sectors, and 8192 more bytes add 16.
  EXPECT_EQ(total, 16065 * 3 * 8 + 16);
  EXPECT_EQ(hd, 255);
  EXPECT_EQ(s, 63);
  // 385576 sectors / 16065 = 24 whole cylinders; the 16 extra sectors are dropped.
  EXPECT_EQ(c, 3 * 8) << "cylinders counted in 512-byte sectors";
  ASSERT_TRUE(NT_Get_Drive_Geometry(false, 130, c, hd, s, total, bps, err_));
  EXPECT_EQ(total, 0) << "a failed length query leaves 0 sectors";
  // Cylinders are still 3, matching the 16065*3 sectors the fake holds, so they do not depend on
  // the length query that failed.
  EXPECT_EQ(c, 3);
  EXPECT_EQ(bps, 512);
  EXPECT_FALSE(NT_Get_Drive_Geometry(false, 131, c, hd, s, total, bps, err_));
  EXPECT_EQ(err_, ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(Open_Device_Count(), open) << "the geometry query closes what it opened";
}

}  // namespace rq::test
