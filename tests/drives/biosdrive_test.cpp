// Physical disks over fake disks: creation, range checks, failures, locks, names and identity.
#include "drives/biosdrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "drives/drivefactory.h"
#include "drives/ntio.h"
#include "foundation/errdef.h"
#include "platform/blockdev.h"
#include "platform/winerror.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq::test {

namespace {

// Opens the raw transfers for the tests of their own checks.
class OpenBiosDrive : public TBiosDrive {
 public:
  using TBiosDrive::TBiosDrive;
  using TBiosDrive::_Read;
  using TBiosDrive::_Write;
};

class BiosDrive : public ::testing::Test {
 protected:
  void SetUp() override { NT_Reset_Bounce_Buffers(); }
  void TearDown() override {
    Reset_Drive_Globals();
    NT_Reset_Bounce_Buffers();
  }
  // disk as physical drive n (BIOS 128 + n).
  void Add(int n, std::shared_ptr<FakeDisk> disk) {
    devices_.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(n), std::move(disk));
  }
  static std::unique_ptr<OpenBiosDrive> Make(int64_t bios) {
    return std::make_unique<OpenBiosDrive>(TDriveId{bios}, nullptr);
  }
  DeviceMapGuard noMap_{std::nullopt};
  FakeSysfs sys_;  // an empty machine unless a test adds disks
  FakeDevices devices_;
};

}  // namespace

TEST_F(BiosDrive, CreationFromTheGeometry) {
  auto plain = FakeDisk::Patterned(100);
  auto noLength = FakeDisk::Patterned(16065 * 2);
  noLength->LengthFails = true;
  Add(0, plain);
  Add(1, noLength);
  auto d = Make(128);
  EXPECT_EQ(d->No, 128);
  EXPECT_TRUE(d->Is_X13());
  EXPECT_EQ(d->Total_Sectors(), 100) << "less than a cylinder: the length counts";
  EXPECT_EQ(d->PhysicalBytesPerSector, 512);
  EXPECT_EQ(Make(129)->Total_Sectors(), 16065 * 2) << "without a length, cylinders x heads x sectors";
  for (TDriveId missing : {TDriveId{int64_t{130}}, TDriveId{int64_t{0}}, TDriveId{int64_t{-5}}, TDriveId{"/dev/sda"}}) {
    TBiosDrive none(missing, nullptr);
    EXPECT_EQ(none.No, -1);
    EXPECT_FALSE(none.Is_Open());
    EXPECT_EQ(none.Total_Sectors(), 0);
  }
}

TEST_F(BiosDrive, FirstSectorIsCheckedTheRunGoesToTheDevice) {
  Add(0, FakeDisk::Patterned(40));
  auto d = Make(128);
  std::vector<uint8_t> buf(2 * 512);
  uint16_t err = 0;
  try {
    d->_Read(40, 1, buf.data(), err);
    ADD_FAILURE() << "no exception";
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "Trying to read non existing sector 40 on drive 128 (VQ#185)");
  }
  EXPECT_EQ(err, errBadCount);
  EXPECT_THROW(d->_Write(-1, 1, buf.data(), err), ENotifyException);
  EXPECT_THROW(d->_Read(0, -1, buf.data(), err), ENotifyException);
  // The run past the end reaches the device, which reads short.
  EXPECT_FALSE(d->_Read(39, 2, buf.data(), err));
  EXPECT_EQ(err, ERROR_HANDLE_EOF);
  EXPECT_EQ(d->BadReadWriteAttempts, 1);
  EXPECT_FALSE(d->_Read_CHS(0, 0, 1, 1, buf.data(), err));
  EXPECT_EQ(err, errBadCount);
}

TEST_F(BiosDrive, DeviceErrorsArePostedWithTheirText) {
  auto disk = FakeDisk::Patterned(64);
  disk->BadSectors = {7};
  Add(0, disk);
  auto d = Make(128);
  std::vector<uint8_t> buf(512);
  uint16_t err = 0;
  EXPECT_FALSE(d->Read(7, 1, buf.data(), err));
  EXPECT_EQ(err, ERROR_IO_DEVICE);
  EXPECT_EQ(d->BadReadWriteAttempts, 1);
  EXPECT_EQ(d->Info_Error_Code(err),
            "The request could not be performed because of an I/O device error. (1117)");
  EXPECT_EQ(d->Info_Error_Code(errOutOfRange), "Sector out of range (65284)");
  EXPECT_TRUE(d->Read(8, 1, buf.data(), err));
}

TEST_F(BiosDrive, DiskInUseRefusesTheLockAndEveryWrite) {
  auto disk = FakeDisk::Patterned(64);
  disk->ExclusiveError = ERROR_SHARING_VIOLATION;
  Add(0, disk);
  auto d = Make(128);
  Set_Drive_Write_Mode(dwm_Direct);
  EXPECT_FALSE(d->Lock());
  EXPECT_EQ(d->Lock_Level(), 0);
  const std::vector<uint8_t> before = disk->Data;
  std::vector<uint8_t> buf(512, 0xAB);
  uint16_t err = 0;
  EXPECT_FALSE(d->Write(3, 1, buf.data(), err));
  EXPECT_EQ(err, ERROR_SHARING_VIOLATION);
  EXPECT_EQ(disk->Data, before);
  // A free disk takes the lock and the write.
  disk->ExclusiveError = 0;
  ASSERT_TRUE(d->Lock());
  ASSERT_TRUE(d->Write(3, 1, buf.data(), err)) << err;
  EXPECT_TRUE(d->Unlock());
  EXPECT_EQ(disk->Data[3 * 512], 0xAB);
}

TEST_F(BiosDrive, FourKilobyteSectorsThroughTheDrive) {
  auto disk = FakeDisk::Patterned(64, 4096, /*strict=*/true);
  Add(0, disk);
  auto d = Make(128);
  ASSERT_EQ(d->PhysicalBytesPerSector, 4096);
  Set_Drive_Write_Mode(dwm_Direct);
  std::vector<uint8_t> buf(512, 0x5C), got(512);
  uint16_t err = 0;
  ASSERT_TRUE(d->Write(10, 1, buf.data(), err)) << err;
  ASSERT_TRUE(d->Read(9, 1, got.data(), err)) << err;
  EXPECT_EQ(got[1], FakeDisk::Pattern(9, 1));
  ASSERT_TRUE(d->Read(10, 1, got.data(), err));
  EXPECT_EQ(got, buf);
  EXPECT_EQ(disk->Data[11 * 512 + 5], FakeDisk::Pattern(11, 5));
}

// A window of the array read is 512 sectors and more: the drive moves it in transfers the
// device takes (128 sectors at most), asks nothing, and a failure part-way is the transfer's.
TEST_F(BiosDrive, RunsLongerThanOneTransferMoveInPiecesWithoutAQuestion) {
  struct Case {
    const char* why;
    int32_t sectorSize;
    bool write;
    int64_t lba, count, bad;  // bad: a failing 512-byte sector, -1 none
    std::vector<int64_t> transfers;  // the lengths that reached the disk, in sectors
  };
  const Case cases[] = {
      {"a window of 512 sectors", 512, false, 0, 512, -1, {128, 128, 128, 128}},
      {"an odd run from an odd sector", 512, false, 7, 300, -1, {128, 128, 44}},
      {"4 KiB device sectors, misaligned", 4096, false, 9, 300, -1, {}},
      {"a write of 300 sectors", 512, true, 5, 300, -1, {128, 128, 44}},
      {"a bad sector in the third transfer", 512, false, 0, 512, 300, {128, 128}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    NT_Reset_Bounce_Buffers();
    auto disk = FakeDisk::Patterned(1024, c.sectorSize, /*strict=*/true);
    if (c.bad >= 0) disk->BadSectors = {c.bad};
    FakeDevices devices;
    devices.Add("\\\\.\\PHYSICALDRIVE0", disk);
    auto d = Make(128);
    Set_Drive_Write_Mode(c.write ? dwm_Direct : dwm_Refused);
    ScriptedUi ui;  // any question fails the test
    std::vector<uint8_t> buf(static_cast<size_t>(c.count) * 512, 0xEE);
    for (size_t k = 0; c.write && k < buf.size(); ++k) buf[k] = static_cast<uint8_t>(k * 13 + 1);
    const std::vector<uint8_t> written = buf;
    uint16_t err = 0;
    const bool ok = c.write ? d->_Write(c.lba, static_cast<int32_t>(c.count), buf.data(), err)
                            : d->_Read(c.lba, static_cast<int32_t>(c.count), buf.data(), err);
    EXPECT_TRUE(ui.Calls().empty());
    if (c.bad >= 0) {
      EXPECT_FALSE(ok);
      EXPECT_EQ(err, ERROR_IO_DEVICE);
      EXPECT_EQ(d->BadReadWriteAttempts, 1) << "one failure, posted once";
    } else {
      ASSERT_TRUE(ok) << err;
      EXPECT_EQ(err, 0);
    }
    // The sectors that came hold the disk's bytes; a write's are on the disk.
    const int64_t good = c.bad >= 0 ? 256 : c.count;
    for (int64_t s = 0; s < good; ++s) {
      const uint8_t* disk_at = disk->Data.data() + (c.lba + s) * 512;
      if (c.write) ASSERT_EQ(std::memcmp(disk_at, written.data() + s * 512, 512), 0) << "sector " << s;
      else ASSERT_EQ(std::memcmp(buf.data() + s * 512, disk_at, 512), 0) << "sector " << s;
    }
    if (c.sectorSize == 512) {
      std::vector<int64_t> lengths;
      for (const FakeTransfer& t : disk->Log) lengths.push_back(t.Bytes / 512);
      EXPECT_EQ(lengths, c.transfers);
    }
  }
}

// The copy reads members through readers of their own. A disk's reads its open device (never
// opened again by name) in one transfer where buffers, length and offset suit the device, and
// whole device sectors through buffers of its own where they do not; a bad sector fails the
// read, so that the drive's own path judges it.
TEST_F(BiosDrive, ConcurrentReaderReadsTheOpenDiskAtAnyAlignment) {
  struct Case {
    const char* why;
    int32_t sectorSize;
    size_t shift;           // bytes the buffer lies past a page
    int64_t sector, count;  // in 512-byte sectors
    bool pieces;            // as three pieces of a scattered read
    int64_t bad;            // a failing sector, -1 none
    bool oneTransfer;       // the request went to the device as it is
  };
  const Case cases[] = {
      {"a page-aligned window", 512, 0, 1024, 512, false, -1, true},
      {"a buffer 8 bytes past a page", 512, 8, 3, 300, false, -1, false},
      {"4 KiB sectors from an odd sector", 4096, 0, 9, 300, false, -1, false},
      {"more than one staging buffer", 512, 8, 1, 2100, false, -1, false},
      {"misaligned pieces", 512, 8, 5, 96, true, -1, false},
      {"a bad sector", 512, 0, 0, 512, false, 200, true},
      {"a bad sector, staged", 512, 8, 0, 512, false, 200, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.why);
    auto disk = FakeDisk::Patterned(4096, c.sectorSize, /*strict=*/true);
    if (c.bad >= 0) disk->BadSectors = {c.bad};
    FakeDevices devices;
    devices.Add("\\\\.\\PHYSICALDRIVE0", disk);
    auto d = Make(128);
    const int opens = disk->Opens;
    auto reader = d->Concurrent_Reader();
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(disk->Opens, opens) << "the open device, not the name again";
    const int64_t bytes = c.count * 512, at = c.sector * 512;
    TPageBuffer page(static_cast<size_t>(bytes) + 4096, 0xEE);
    uint8_t* buf = page.data() + c.shift;
    bool ok = false;
    if (c.pieces) {
      const int64_t a = 7 * 512, b = 64 * 512;
      const TPositionalReader::TPiece p[] = {{buf, a}, {buf + a, b}, {buf + a + b, bytes - a - b}};
      ok = reader->Read_Pieces_At(p, 3, at);
    } else {
      ok = reader->Read_At(buf, bytes, at);
    }
    if (c.bad >= 0) {
      EXPECT_FALSE(ok);
      continue;
    }
    ASSERT_TRUE(ok);
    EXPECT_EQ(std::memcmp(buf, disk->Data.data() + at, static_cast<size_t>(bytes)), 0);
    EXPECT_EQ(page[c.shift + bytes], 0xEE) << "nothing written past the request";
    EXPECT_EQ(disk->Refused, 0) << "misaligned requests are not tried on the device";
    if (c.oneTransfer) {
      EXPECT_EQ(disk->Log, (std::vector<FakeTransfer>{{false, at, bytes}}));
    }
  }
}

TEST_F(BiosDrive, Names) {
  Add(2, FakeDisk::Patterned(64));
  Add(0, FakeDisk::Patterned(64));
  auto d = Make(130);
  EXPECT_EQ(d->Info_Drive_Letter_Ex(), "DISK2");
  EXPECT_EQ(d->Info_Drive_Letter_Exx(), "DISK2:");
  EXPECT_EQ(d->Info_Drive_Letter_Virtual(), "HD130:");
  EXPECT_EQ(d->Info_Drive_Typ(), "Physical hard drive");
  EXPECT_EQ(d->Info_For_Treeview(), "Physical hard drive " + d->Info_XX() + " (DISK2)");
  EXPECT_EQ(d->Info(), "drive 130, X, Geo (0*255*63=64), LBA 64, " + d->Info_XX());
  EXPECT_EQ(Info_Drive_Letter(d.get()), "HD130:");
  devices_.Add("\\\\.\\A:", FakeDisk::Patterned(2880));
  auto f = Make(0);
  EXPECT_EQ(f->Info_Drive_Letter_Virtual(), "FD0:");
  EXPECT_EQ(f->Info_Drive_Letter_Ex(), "FD0:");
  EXPECT_EQ(f->Info_Drive_Typ(), "Physical floppy drive");
  EXPECT_EQ(f->Get_HDD_ProductID(), "") << "floppies have no identity";
}

TEST_F(BiosDrive, ScsiWritesOnlyForSmallRemovableUsbDisks) {
  Add(0, FakeDisk::Patterned(8));
  auto d = Make(128);
  struct Case { bool allow; uint32_t bus; bool removable; int64_t secs; bool writable; };
  const int64_t k4G = int64_t{1} << 32;
  for (Case c : {Case{true, 7, true, k4G - 1, true}, Case{true, 7, true, k4G, false}, Case{true, 7, false, 8, false},
                 Case{true, 11, true, 8, false}, Case{false, 7, true, 8, false}}) {
    d->AllowScsiWrite = c.allow;
    d->BusType = c.bus;
    d->RemovableMedia = c.removable;
    d->LBASecs = c.secs;
    EXPECT_EQ(d->Is_Scsi_Writable(), c.writable) << c.bus << " " << c.secs;
  }
}

TEST_F(BiosDrive, DiskIdInTheDetails) {
  auto mbr = FakeDisk::Patterned(64);
  mbr->Data[510] = 0x55, mbr->Data[511] = 0xAA;
  const uint8_t sig[4] = {0x78, 0x56, 0x34, 0x12};
  std::memcpy(mbr->Data.data() + 440, sig, 4);
  for (int k = 0; k < 4; ++k) mbr->Data[446 + 16 * k + 4] = 0x07;
  auto gpt = std::make_shared<FakeDisk>(*mbr);
  gpt->Data[446 + 4] = 0xEE;
  Add(0, mbr);
  Add(1, gpt);
  Add(2, FakeDisk::Patterned(64));
  struct Case { int64_t bios; int64_t id; const char* text; };
  for (Case c : {Case{128, 0x12345678, "12345678"}, Case{129, -1, "FFFFFFFF"}, Case{130, -1, "FFFFFFFF"}}) {
    auto d = Make(c.bios);
    EXPECT_EQ(d->Get_Disk_ID(), c.id) << c.bios;
    const std::string details = d->Info_Details_SalvoraX(false);
    EXPECT_NE(details.find("Disk ID:"), std::string::npos);
    EXPECT_NE(details.find(c.text), std::string::npos) << details;
  }
}

TEST_F(BiosDrive, IdentityFromSysfs) {
  sys_.Disk("sda", 64);
  sys_.Put("block/sda/device/model", "WDC WD40EFRX-68N\n");
  sys_.Put("block/sda/device/serial", "WD-WCC7K1234567\n");
  sys_.Disk("sdb", 64);  // no device folder: no identity
  Add(0, FakeDisk::Patterned(64));
  Add(1, FakeDisk::Patterned(64));
  auto d = Make(128);
  EXPECT_EQ(d->Get_IDE_Name(), "WDC WD40EFRX-68N");
  EXPECT_EQ(d->Get_HDD_SerialNo(), "WD-WCC7K1234567");
  EXPECT_EQ(d->Info_For_Treeview(), "Physical hard drive " + d->Info_XX() + " (DISK0) - WDC WD40EFRX-68N");
  const std::string details = d->Info_Details_SalvoraX(true);
  EXPECT_NE(details.find("WD-WCC7K1234567"), std::string::npos);
  auto e = Make(129);
  EXPECT_EQ(e->Get_HDD_ProductID(), "");
  EXPECT_EQ(e->Info_For_Treeview(), "Physical hard drive " + e->Info_XX() + " (DISK1)");
}

TEST_F(BiosDrive, RegisteredUnderItsClassName) {
  Add(0, FakeDisk::Patterned(16));
  Register_Bios_Drive_Kind();
  auto d = Create_Drive("TBiosDrive", TDriveId{int64_t{128}}, nullptr);
  EXPECT_STREQ(d->ClassName(), "TBiosDrive");
  EXPECT_TRUE(d->IsEqualTo(TDriveId{int64_t{128}}, Find_Drive_Kind("TBiosDrive")->Class));
  auto twin = d->Duplicate_Instance();
  EXPECT_EQ(twin->No, 128);
  Unregister_Drive_Kind("TBiosDrive");
}

// Two disks of one size that sysfs shows without model or serial (network block devices over
// two VM images, two device-mapper overlays of members) are numbered the other way round at
// the next start: the disk picked as the first one is found under its new number and offered,
// never read under its old number unasked.
TEST_F(BiosDrive, ADiskWithoutModelOrSerialIsFoundAfterTheNumbersSwapped) {
  struct Kind { std::string a, b, attribute, nameA, nameB; };
  for (const Kind& k : {Kind{"nbd0", "nbd1", "backend", "/vm/a.qcow2", "/vm/b.qcow2"},
                        Kind{"dm-0", "dm-1", "dm/name", "overlay-m1", "overlay-m2"}}) {
    SCOPED_TRACE(k.attribute);
    FakeSysfs sys;
    const auto start = [&](const std::string& first, const std::string& second) {
      for (const auto& [dev, name] : {std::pair{k.a, first}, std::pair{k.b, second}}) {
        sys.Disk(dev, 2048);
        sys.Put("block/" + dev + "/" + k.attribute, name + "\n");
      }
      Restart_Catalog_Numbers();
    };
    start(k.nameA, k.nameB);
    const std::string picked = Bios_Disk_Identity(128);
    start(k.nameB, k.nameA);
    ScriptedUi ui;
    ui.Answer(mrNo).Answer(mrYes);
    EXPECT_EQ(Disk_To_Read(128, picked, "Member 1"), -1);
    EXPECT_EQ(Disk_To_Read(128, picked, "Member 1"), 129);
    EXPECT_EQ(Disk_To_Read(129, picked, "Member 1"), 129);
    ASSERT_EQ(ui.Calls().size(), 2u);
    const std::string& text = ui.Calls()[0].Text;
    EXPECT_NE(text.find("Member 1 names HD128:, chosen as the"), std::string::npos) << text;
    EXPECT_NE(text.find(k.nameA), std::string::npos) << text;
    EXPECT_NE(text.find("That disk is HD129: now. Read HD129: in its place?"), std::string::npos) << text;
  }
}

// Where two attached disks have one identity (two virtual disks given no serial) it tells
// neither: a row naming one of them asks, naming both, and reads nothing unless told to (No is
// the default); a row whose number names another disk now names them and reads nothing.
TEST_F(BiosDrive, DisksSharingAnIdentityAreNamedAndNoneIsReadUnasked) {
  sys_.Disk("vda", 2048);
  sys_.Put("block/vda/serial", "vs1\n");
  sys_.Disk("vdb", 2048);
  sys_.Disk("vdc", 2048);
  const std::string shared = Bios_Disk_Identity(129);
  ASSERT_EQ(shared, Bios_Disk_Identity(130));
  ScriptedUi ui;
  ui.Answer(mrNo).Answer(mrYes).Answer(mrOk);
  EXPECT_EQ(Disk_To_Read(129, shared, "Member 2"), -1);
  EXPECT_EQ(Disk_To_Read(129, shared, "Member 2"), 129);
  EXPECT_EQ(Disk_To_Read(128, shared, "Member 1"), -1);
  ASSERT_EQ(ui.Calls().size(), 3u);
  const UiCall& asked = ui.Calls()[0];
  EXPECT_NE(asked.Text.find("HD129: (/dev/vdb)"), std::string::npos) << asked.Text;
  EXPECT_NE(asked.Text.find("HD130: (/dev/vdc)"), std::string::npos) << asked.Text;
  EXPECT_NE(asked.Text.find("Read HD129:?"), std::string::npos) << asked.Text;
  EXPECT_EQ(asked.Buttons, Btns(mbYes, mbNo));
  EXPECT_EQ(asked.Default, mbNo);
  const std::string& told = ui.Calls()[2].Text;
  EXPECT_NE(told.find("Member 1 names HD128:"), std::string::npos) << told;
  EXPECT_NE(told.find("HD129: (/dev/vdb) and HD130: (/dev/vdc)"), std::string::npos) << told;
  EXPECT_NE(told.find("nothing is read"), std::string::npos) << told;
  EXPECT_EQ(ui.Calls()[2].Buttons, Btn(mbOK));
}

// Of disks that share an identity, one the user picked from a list or said Yes to is read
// without asking again while it stays attached; one said No to is asked about again, and the No
// is told apart from a disk that was not there. Detached and attached again under its name (its
// sysfs folder made anew, or the kernel's sequence number moved on), or after a new start, a
// disk is asked about afresh.
TEST_F(BiosDrive, ADiskPickedOrConfirmedIsAskedAboutOnlyAfterItWasAttachedAgain) {
  for (const char* dev : {"vda", "vdb", "vdc"}) sys_.Disk(dev, 2048);
  const std::string shared = Bios_Disk_Identity(128);
  ASSERT_EQ(shared, Bios_Disk_Identity(130));
  ScriptedUi ui;
  Confirm_Disk(129);  // picked from the member menu
  EXPECT_EQ(Disk_To_Read(129, shared, "Member 2"), 129);
  EXPECT_TRUE(ui.Calls().empty());
  ui.Answer(mrNo).Answer(mrYes);
  bool declined = false;
  EXPECT_EQ(Disk_To_Read(130, shared, "Member 3", &declined), -1);
  EXPECT_TRUE(declined);
  EXPECT_EQ(Disk_To_Read(130, shared, "Member 3", &declined), 130);
  EXPECT_FALSE(declined);
  EXPECT_EQ(Disk_To_Read(130, shared, "Member 3"), 130);
  EXPECT_EQ(Disk_To_Read(129, shared, "Member 2"), 129);
  ASSERT_EQ(ui.Calls().size(), 2u);

  // vdb attached again where the kernel numbers attachments; vdc's folder made anew.
  sys_.Put("block/vdb/diskseq", "41\n");
  std::filesystem::rename(std::filesystem::path(sys_.Root()) / "block" / "vdc", std::filesystem::path(sys_.Root()) / "gone");
  sys_.Disk("vdc", 2048);
  ui.Answer(mrYes).Answer(mrYes);
  EXPECT_EQ(Disk_To_Read(129, shared, "Member 2"), 129);
  EXPECT_EQ(Disk_To_Read(130, shared, "Member 3"), 130);
  ASSERT_EQ(ui.Calls().size(), 4u);
  Reset_Drive_Globals();  // as a new start of the program
  ui.Answer(mrYes);
  EXPECT_EQ(Disk_To_Read(129, shared, "Member 2"), 129);
  EXPECT_EQ(ui.Calls().size(), 5u);
  // Where the disk is not attached there was no choice to make.
  Restart_Catalog_Numbers();
  ui.Answer(mrOk);
  EXPECT_EQ(Disk_To_Read(133, shared, "Member 4", &declined), -1);
  EXPECT_FALSE(declined);
}

// Rows and virtual images remembered a disk without model and serial by its size alone
// ("disk|||<bytes>") before such disks were known by what the system keeps for them: that
// identity still opens the one disk of that size without model or serial, under its number or
// offered under another; once a second such disk is attached it names neither, and is asked.
TEST_F(BiosDrive, AnIdentityOfASizeAloneStillOpensTheOneDiskOfThatSize) {
  sys_.Disk("dm-0", 2048);
  sys_.Put("block/dm-0/dm/name", "overlay-m1\n");
  sys_.Disk("nbd0", 4096);
  sys_.Put("block/nbd0/backend", "/vm/big.qcow2\n");
  sys_.Disk("sda", 2048);
  sys_.Put("block/sda/device/model", "WDC WD40EFRX-68N\n");
  const std::string stored = "disk|||1048576";
  ScriptedUi ui;
  EXPECT_EQ(Disk_To_Read(128, stored, "Member 1"), 128);
  ASSERT_TRUE(ui.Calls().empty());
  ui.Answer(mrYes);
  EXPECT_EQ(Disk_To_Read(130, stored, "Member 1"), 128);
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_NE(ui.Calls()[0].Text.find("Read HD128: in its place?"), std::string::npos) << ui.Calls()[0].Text;

  sys_.Disk("dm-1", 2048);
  sys_.Put("block/dm-1/dm/name", "overlay-m2\n");
  Restart_Catalog_Numbers();  // the next start: dm-0, dm-1, nbd0, sda
  Forget_Confirmed_Disks();   // which knows nothing the user confirmed before
  ui.Answer(mrNo).Answer(mrOk);
  EXPECT_EQ(Disk_To_Read(128, stored, "Member 1"), -1);
  EXPECT_EQ(Disk_To_Read(131, stored, "Member 1"), -1);
  ASSERT_EQ(ui.Calls().size(), 3u);
  for (size_t i : {1u, 2u}) {
    const std::string& text = ui.Calls()[i].Text;
    EXPECT_NE(text.find("HD128: (/dev/dm-0 device-mapper 'overlay-m1')"), std::string::npos) << text;
    EXPECT_NE(text.find("HD129: (/dev/dm-1 device-mapper 'overlay-m2')"), std::string::npos) << text;
  }
  EXPECT_EQ(ui.Calls()[1].Default, mbNo);
}

}  // namespace rq::test

namespace rq::test {

// Disks the catalog names but that refuse to open are told with the system's own reason: a
// missing node, a node that is no disk, and (through an opener that refuses with a number only)
// a refusal of permission; a disk that opens is not named.
TEST(RefusedDisks, EachWithTheSystemsReason) {
  ScratchDir dir;
  const std::string good = dir.Put("good.img", std::vector<uint8_t>(4096, 1));
  {
    DeviceMapGuard map("PHYSICALDRIVE0=" + dir / "absent.img" + ";PHYSICALDRIVE1=" + dir.Path() +
                       ";PHYSICALDRIVE2=" + good);
    const std::vector<TRefusedDisk> refused = Refused_Disks();
    ASSERT_EQ(refused.size(), 2u);
    EXPECT_EQ(refused[0].Name, "PHYSICALDRIVE0");
    EXPECT_EQ(refused[0].Path, dir / "absent.img");
    EXPECT_EQ(refused[0].Code, static_cast<uint32_t>(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(refused[0].Reason, "No such file or directory");
    EXPECT_EQ(refused[1].Name, "PHYSICALDRIVE1");
    EXPECT_EQ(refused[1].Code, static_cast<uint32_t>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(refused[1].Reason, "It is neither a disk nor a file.");
  }
  DeviceMapGuard map("PHYSICALDRIVE3=/dev/rq-refused");
  const TDeviceOpener previous = Set_Device_Opener([](const std::string&, uint32_t& err) {
    err = ERROR_ACCESS_DENIED;
    return std::unique_ptr<TBlockDevice>();
  });
  const std::vector<TRefusedDisk> refused = Refused_Disks();
  Set_Device_Opener(previous);
  ASSERT_EQ(refused.size(), 1u);
  EXPECT_EQ(refused[0].Name, "PHYSICALDRIVE3");
  EXPECT_EQ(refused[0].Path, "/dev/rq-refused");
  EXPECT_EQ(refused[0].Reason, "Access is denied.");
  EXPECT_EQ(Open_Device_Count(), 0u);
}

// Starting as root is advised only to a program that does not run as root, and only for a
// refusal of permission; run as root, such a refusal points to what refuses even root.
TEST(RefusedDisks, AdviceFollowsTheReasonAndWhoRuns) {
  const TRefusedDisk denied{"PHYSICALDRIVE0", "/dev/vda", ERROR_ACCESS_DENIED, "Operation not permitted"};
  const TRefusedDisk busy{"PHYSICALDRIVE1", "/dev/vdb", ERROR_SHARING_VIOLATION, "Device or resource busy"};
  struct Case {
    std::vector<TRefusedDisk> refused;
    bool root;
    const char* says;
    bool asRoot;  // advises starting the program as root
  };
  const Case cases[] = {
      {{denied}, false, "Disks open only with root rights: start the program as root", true},
      {{denied}, true, "The program runs as root and is refused all the same", false},
      {{busy}, false, "Check that the disk is connected and that no other program holds it, then try it", false},
      {{busy}, true, "Check that the disk is connected", false},
      {{busy, denied}, false, "start the program as root", true},
      {{}, false, "The system names no disk of this machine.", false},
  };
  for (const Case& c : cases) {
    const std::string text = Refused_Disks_Text(c.refused, c.root, "try it");
    SCOPED_TRACE(text);
    EXPECT_NE(text.find(c.says), std::string::npos);
    EXPECT_EQ(text.find("as root") != std::string::npos && text.find("runs as root") == std::string::npos, c.asRoot);
    for (const TRefusedDisk& d : c.refused)
      EXPECT_NE(text.find(d.Path + " (" + d.Name + ") cannot be opened: " + d.Reason), std::string::npos);
  }
}

}  // namespace rq::test
