// WRITE(10) through a scripted pass-through: the command block, the refusals before anything
// is sent, the aligned copy of the data, the answers of the device, and the physical disk's
// SCSI write on top of it.
#include "drives/ScsiWrite10Helper.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "drives/biosdrive.h"
#include "drives/ntio.h"
#include "platform/scsipass.h"
#include "platform/winerror.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"

namespace rq::test {
namespace {

// Answers every command with Reply (or a failed call) and keeps what it was sent.
class ScriptedTransport : public TScsiTransport {
 public:
  // Installing itself as the process-wide transport and putting back the previous one on
  // destruction ties the script to the owning test or fixture.
  ScriptedTransport() : previous_(Set_Scsi_Transport(this)) {}
  ~ScriptedTransport() override { Set_Scsi_Transport(previous_); }
  // Each request is recorded: the CDB up to its length, the data address for alignment checks, the
  // payload and the timeout; the answer and result come from fields the test sets.
  bool Send(TDevHandle, const TScsiRequest& r, TScsiReply& out) override {
    Cdbs.push_back(std::vector<uint8_t>(r.Cdb.begin(), r.Cdb.begin() + r.CdbLength));
    Addresses.push_back(reinterpret_cast<uintptr_t>(r.Data));
    const auto* p = static_cast<const uint8_t*>(r.Data);
    // Only the last payload is kept; each call overwrites it.
    Data.assign(p, p + r.DataLength);
    Timeouts.push_back(r.TimeoutMs);
    out = Reply;
    return CallWorks;
  }
  bool CallWorks = true;
  // By default every call works and answers with status 0, no host or driver status, nothing left
  // over and no sense.
  TScsiReply Reply{true, 0, 0, 0, 0, 0, {}};
  std::vector<std::vector<uint8_t>> Cdbs;
  std::vector<uintptr_t> Addresses;
  std::vector<uint32_t> Timeouts;
  std::vector<uint8_t> Data;

 private:
  TScsiTransport* previous_;
};

// WRITE(10) is opcode 0x2A with the sector big-endian in bytes 2–5 and the block count big-endian
// in bytes 7–8; 0x00A0B0C0 and 0x0102 give 00 A0 B0 C0 and 01 02.
TEST(Write10, CommandBlocks) {
  struct Case {
    uint32_t Sector;
    uint16_t Blocks;
    std::vector<uint8_t> Want;
  };
  for (const Case& c : std::vector<Case>{
           {0x01020304, 8, {0x2A, 0, 1, 2, 3, 4, 0, 0, 8, 0}},
           {0, 1, {0x2A, 0, 0, 0, 0, 0, 0, 0, 1, 0}},
           {0xFFFFFFFF, 0xFFFF, {0x2A, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0}},
           {0x00A0B0C0, 0x0102, {0x2A, 0, 0x00, 0xA0, 0xB0, 0xC0, 0, 0x01, 0x02, 0}},
       }) {
    const auto cdb = Write10_Cdb(c.Sector, c.Blocks);
    EXPECT_EQ(std::vector<uint8_t>(cdb.begin(), cdb.begin() + 10), c.Want) << c.Sector;
    // The block is 16 bytes long and the six past the tenth stay zero.
    for (int i = 10; i < 16; ++i) EXPECT_EQ(cdb[i], 0);
  }
}

class Write10Call : public ::testing::Test {
 protected:
  // Physical drive 0 is opened through the registered devices; the 8-sector payload follows i × 5
  // + 1 so a shifted or cut copy shows.
  void SetUp() override {
    devices_.Add("\\\\.\\PHYSICALDRIVE0", FakeDisk::Patterned(64));
    uint32_t err = 0;
    info_.Handle = Device_Open("\\\\.\\PHYSICALDRIVE0", err);
    ASSERT_NE(info_.Handle, kInvalidDevHandle);
    data_.resize(8 * 512);
    for (size_t i = 0; i < data_.size(); ++i) data_[i] = static_cast<uint8_t>(i * 5 + 1);
  }
  void TearDown() override {
    uint32_t err = 0;
    Device_Close(info_.Handle, err);
  }
  // Every call writes at sector 0x01020304, which the CDB check expects as 01 02 03 04.
  bool Call(uint16_t blocks, uint32_t bytes, const void* data = nullptr) {
    return Scsi_Write10(info_, 0x01020304, blocks, data ? data : data_.data(), bytes, status_, sense_, log_, &perr_);
  }
  // Members are built in declaration order, so devices and transport exist before SetUp opens the
  // handle.
  DeviceMapGuard noMap_{std::nullopt};
  FakeDevices devices_;
  ScriptedTransport transport_;
  TScsiDiskInfo info_;
  std::vector<uint8_t> data_;
  uint8_t status_ = 0;
  std::string sense_, log_;
  // It starts nonzero so a successful call visibly sets it to 0.
  uint32_t perr_ = 7;
};

// Each check here fails before any command goes out, returning false with status 255, an empty
// sense and its own log line.
TEST_F(Write10Call, RefusalsSendNothing) {
  struct Case {
    TDevHandle Handle;
    bool NilBuffer;
    uint32_t Bytes;
    uint32_t Max;
    uint32_t BytesPerSector;
    const char* Log;
  };
  const TDevHandle h = info_.Handle;
  // A handle 1000 past the open one is as invalid as kInvalidDevHandle; 8 blocks of 512 need
  // exactly 4096 bytes, so 4000 fails; a limit of 2048 is below 4096; and only 512-byte sectors
  // are accepted.
  for (const Case& c : std::vector<Case>{
           {kInvalidDevHandle, false, 4096, 0, 512, "Disk handle is invalid."},
           {h + 1000, false, 4096, 0, 512, "Disk handle is invalid."},
           {h, true, 4096, 0, 512, "Buffer is nil."},
           {h, false, 4000, 0, 512, "BufferBytes mismatch: got 4000, expected 4096"},
           {h, false, 4096, 2048, 512, "BufferBytes exceeds adapter MaximumTransferLength (4096 > 2048)"},
           {h, false, 4096, 0, 4096, "BytesPerSector 4096 is not supported"},
       }) {
    info_.Handle = c.Handle;
    info_.MaxTransferLength = c.Max;
    info_.BytesPerSector = c.BytesPerSector;
    const bool ok = c.NilBuffer ? Scsi_Write10(info_, 0, 8, nullptr, c.Bytes, status_, sense_, log_, &perr_)
                                : Call(8, c.Bytes);
    EXPECT_FALSE(ok) << c.Log;
    EXPECT_EQ(status_, 255) << c.Log;
    EXPECT_EQ(log_, c.Log);
    EXPECT_EQ(sense_, "");
  }
  // The open handle is put back so TearDown closes it.
  info_.Handle = h;
  EXPECT_TRUE(transport_.Cdbs.empty());
}

TEST_F(Write10Call, TheDataGoOutAlignedAndWhole) {
  // For masks 0, 511 and 4095 the address given to the transport has those low bits clear, whether
  // or not data_ is aligned, and the bytes arrive whole.
  for (uint32_t mask : {0u, 511u, 4095u}) {
    info_.AlignmentMask = mask;
    info_.MaxTransferLength = 4096;
    ASSERT_TRUE(Call(8, 4096)) << log_;
    EXPECT_EQ(transport_.Addresses.back() & mask, 0u) << mask;
    EXPECT_EQ(transport_.Data, data_);
  }
  EXPECT_EQ(transport_.Cdbs.back(), (std::vector<uint8_t>{0x2A, 0, 1, 2, 3, 4, 0, 0, 8, 0}));
  // A write is given 60000 ms.
  EXPECT_EQ(transport_.Timeouts.back(), 60000u);
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(perr_, 0u);
  // On success the log lists the call result, the status, the bytes moved and the sense.
  EXPECT_EQ(log_,
            "DeviceIoControl returned OK.\r\nScsiStatus = 0x00\r\nDataTransferLength = 4096\r\nSense = " + sense_);
}

TEST_F(Write10Call, AnswersOfTheDevice) {
  // CHECK CONDITION with ILLEGAL REQUEST sense.
  transport_.Reply.Status = 2;
  // Sense byte 0 is 0x70 and byte 2 holds key 5; status 2 is handed back as is.
  transport_.Reply.Sense[0] = 0x70;
  transport_.Reply.Sense[2] = 0x05;
  EXPECT_FALSE(Call(8, 4096));
  EXPECT_EQ(status_, 2);
  EXPECT_EQ(sense_.rfind("70 00 05 00", 0), 0u) << sense_;
  // The sense is 32 bytes, each two hex digits with single spaces between: 32 × 3 − 1 = 95
  // characters.
  EXPECT_EQ(sense_.size(), 32u * 3 - 1);
  EXPECT_NE(log_.find("ScsiStatus = 0x02"), std::string::npos);

  // GOOD, but the host lost the device: no success.
  transport_.Reply = TScsiReply{true, 0, 0, 0x01, 0, 0, {}};
  EXPECT_FALSE(Call(8, 4096));
  EXPECT_EQ(status_, 0);
  EXPECT_EQ(perr_, uint32_t{ERROR_IO_DEVICE});
  EXPECT_NE(log_.find("HostStatus = 0x01"), std::string::npos) << log_;

  // GOOD from a failing driver, or with bytes left over.
  transport_.Reply = TScsiReply{true, 0, 0, 0, 0x06, 0, {}};
  EXPECT_FALSE(Call(8, 4096));
  // With 512 bytes left over in the sixth field the log reports 4096 − 512 = 3584 moved.
  transport_.Reply = TScsiReply{true, 0, 0, 0, 0, 512, {}};
  EXPECT_FALSE(Call(8, 4096));
  EXPECT_NE(log_.find("DataTransferLength = 3584"), std::string::npos) << log_;

  // The call itself fails: nothing went out.
  transport_.CallWorks = false;
  // A failed call gives status 255 and the error from the reply, and the log starts with its code
  // and message.
  transport_.Reply = TScsiReply{false, ERROR_ACCESS_DENIED, 0, 0, 0, 0, {}};
  EXPECT_FALSE(Call(8, 4096));
  EXPECT_EQ(status_, 255);
  EXPECT_EQ(perr_, uint32_t{ERROR_ACCESS_DENIED});
  EXPECT_EQ(log_.rfind("DeviceIoControl failed: 5 Access is denied.", 0), 0u) << log_;
  // Even with error 0 the caller receives a nonzero error.
  transport_.Reply = TScsiReply{false, 0, 0, 0, 0, 0, {}};
  EXPECT_FALSE(Call(8, 4096));
  EXPECT_NE(perr_, 0u) << "a failure without a platform code still has one";
}

// A removable USB disk of 64 sectors (sda) as physical drive 0.
class ScsiDisk : public ::testing::Test {
 protected:
  // Sysfs gives sda a 2 KB transfer limit and a DMA alignment of 511; bounce buffers are reset on
  // both sides so none survive between tests.
  void SetUp() override {
    NT_Reset_Bounce_Buffers();
    sys_.Linked_Disk("sda", "devices/pci0000:00/0000:00:14.0/usb2/2-1/2-1:1.0/host6/target6:0:0/6:0:0:0/block", 64);
    sys_.Put("block/sda/removable", "1\n");
    sys_.Put("block/sda/queue/max_hw_sectors_kb", "2\n");
    sys_.Put("block/sda/queue/dma_alignment", "511\n");
    disk_ = FakeDisk::Patterned(64);
    devices_.Add("\\\\.\\PHYSICALDRIVE0", disk_);
  }
  void TearDown() override {
    // Drive globals such as the write mode go back to their defaults after each test.
    Reset_Drive_Globals();
    NT_Reset_Bounce_Buffers();
  }
  DeviceMapGuard noMap_{std::nullopt};
  FakeSysfs sys_;
  FakeDevices devices_;
  std::shared_ptr<FakeDisk> disk_;
  ScriptedTransport transport_;
};

// max_hw_sectors_kb of 2 becomes 2048 bytes, and dma_alignment 511 becomes the mask.
TEST_F(ScsiDisk, TheQueueLimitsComeFromSysfs) {
  TBiosDrive d(TDriveId{int64_t{128}}, nullptr);
  ASSERT_TRUE(d.Is_Scsi_Writable());
  EXPECT_EQ(d.ScsiDiskInfo.AlignmentMask, 511u);
  EXPECT_EQ(d.ScsiDiskInfo.MaxTransferLength, 2048u);
  EXPECT_EQ(d.ScsiDiskInfo.BytesPerSector, 512u);
  uint32_t mask = 9, max = 9;
  // An unknown device fails and zeroes both outputs; a name with "../" is refused as well.
  EXPECT_FALSE(Query_Adapter_Limits("sdz", mask, max));
  EXPECT_EQ(mask, 0u);
  EXPECT_EQ(max, 0u);
  EXPECT_FALSE(Query_Adapter_Limits("../sda", mask, max));
  sys_.Put("block/sda/queue/dma_alignment", "500\n");
  EXPECT_FALSE(Query_Adapter_Limits("sda", mask, max)) << "a mask that is no power of two less one";
  sys_.Put("block/sda/queue/dma_alignment", "x\n");
  // An unparsable alignment does not fail the query.
  EXPECT_TRUE(Query_Adapter_Limits("sda", mask, max));
  EXPECT_EQ(mask, 511u) << "the block layer's default";
}

TEST_F(ScsiDisk, WritesOnlyInDirectModeUnderTheExclusiveHandle) {
  TBiosDrive d(TDriveId{int64_t{128}}, nullptr);
  ASSERT_TRUE(d.Is_Scsi_Writable());
  std::vector<uint8_t> buf(4 * 512, 0x5C);
  uint16_t err = 0;
  // In the default mode and in virtual mode the write ends with errReadOnly.
  EXPECT_FALSE(d.Scsi_Write(8, 4, buf.data(), err));
  EXPECT_EQ(err, errReadOnly) << "writes are refused";
  Set_Drive_Write_Mode(dwm_Virtual);
  EXPECT_FALSE(d.Scsi_Write(8, 4, buf.data(), err));
  EXPECT_EQ(err, errReadOnly) << "a virtual write never reaches the device";
  Set_Drive_Write_Mode(dwm_Direct);
  // In direct mode 61 + 4 runs past the 64 sectors, a negative start and a zero count are refused,
  // and 70000 does not fit WRITE(10)'s 16-bit count, each with errOutOfRange.
  for (auto [lba, count] : std::vector<std::pair<int64_t, int32_t>>{{61, 4}, {-1, 1}, {0, 0}, {0, 70000}}) {
    EXPECT_FALSE(d.Scsi_Write(lba, count, buf.data(), err));
    EXPECT_EQ(err, errOutOfRange) << lba << " " << count;
  }
  disk_->ExclusiveError = ERROR_SHARING_VIOLATION;  // a partition is mounted
  // When the exclusive open fails the write ends with errLock before any command is sent.
  EXPECT_FALSE(d.Scsi_Write(8, 4, buf.data(), err));
  EXPECT_EQ(err, errLock);
  EXPECT_TRUE(transport_.Cdbs.empty()) << "nothing was sent";
  disk_->ExclusiveError = 0;
  // Once exclusive access works the CDB carries sector 8 and 4 blocks, the buffer goes out
  // unchanged and the lock level is back to 0.
  ASSERT_TRUE(d.Scsi_Write(8, 4, buf.data(), err));
  EXPECT_EQ(err, 0);
  EXPECT_EQ(transport_.Cdbs.back(), (std::vector<uint8_t>{0x2A, 0, 0, 0, 0, 8, 0, 0, 4, 0}));
  EXPECT_EQ(transport_.Data, buf);
  EXPECT_EQ(d.Lock_Level(), 0);
}

// Each failure maps to a nonzero code: the SCSI status, ERROR_IO_DEVICE for a dropped host, the
// platform error, or ERROR_GEN_FAILURE when the platform gives 0.
TEST_F(ScsiDisk, AFailedWriteNeverReportsCodeZero) {
  TBiosDrive d(TDriveId{int64_t{128}}, nullptr);
  Set_Drive_Write_Mode(dwm_Direct);
  std::vector<uint8_t> buf(512, 1);
  struct Case {
    bool CallWorks;
    TScsiReply Reply;
    uint16_t Want;
  };
  for (const Case& c : std::vector<Case>{
           {true, {true, 0, 2, 0, 0, 0, {}}, 2},                     // CHECK CONDITION: its status
           {true, {true, 0, 0, 0x01, 0, 0, {}}, ERROR_IO_DEVICE},    // GOOD but the link dropped
           {false, {false, ERROR_ACCESS_DENIED, 0, 0, 0, 0, {}}, ERROR_ACCESS_DENIED},
           {false, {false, 0, 0, 0, 0, 0, {}}, ERROR_GEN_FAILURE},
       }) {
    transport_.CallWorks = c.CallWorks;
    transport_.Reply = c.Reply;
    uint16_t err = 0;
    EXPECT_FALSE(d.Scsi_Write(3, 1, buf.data(), err));
    EXPECT_EQ(err, c.Want);
  }
  // Each of the four failures counts as one bad attempt.
  EXPECT_EQ(d.BadReadWriteAttempts, 4);
}

TEST_F(ScsiDisk, DisksOfLargerSectorsAreNotWrittenThisWay) {
  // The 4096-byte disk is added under the same name before the drive is built, so the drive sees
  // its sector size.
  disk_ = FakeDisk::Patterned(64, 4096);
  devices_.Add("\\\\.\\PHYSICALDRIVE0", disk_);
  TBiosDrive d(TDriveId{int64_t{128}}, nullptr);
  ASSERT_EQ(d.PhysicalBytesPerSector, 4096);
  // Such a drive is not SCSI-writable, and a write fails with errNoScsiWrite without sending
  // anything.
  EXPECT_FALSE(d.Is_Scsi_Writable());
  Set_Drive_Write_Mode(dwm_Direct);
  std::vector<uint8_t> buf(512, 1);
  uint16_t err = 0;
  EXPECT_FALSE(d.Scsi_Write(0, 1, buf.data(), err));
  EXPECT_EQ(err, errNoScsiWrite);
  EXPECT_TRUE(transport_.Cdbs.empty());
}

}  // namespace
}  // namespace rq::test
