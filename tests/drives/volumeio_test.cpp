// Volume drives over plain files and fake devices: creation, facts from the boot sector,
// range checks, the partition item, texts and mount lookups.
#include "drives/volumeio.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "drives/biosdrive.h"
#include "drives/diskioctl.h"
#include "foundation/Subs_tags.h"
#include "foundation/errdef.h"
#include "support/disk_files.h"
#include "support/fake_sysfs.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq::test {

namespace {

// Re-exports the base's protected raw transfers and its constructors, so the tests can call _Read
// and _Write directly as well as the public Read and Write.
class OpenVolume : public TLogicalDisk {
 public:
  using TLogicalDisk::_Read;
  using TLogicalDisk::_Write;
  using TLogicalDisk::TLogicalDisk;
};

class Volume : public ::testing::Test {
 protected:
  // Resetting the drive globals after each test keeps a write mode or drive state set by one test
  // from reaching the next.
  void TearDown() override { Reset_Drive_Globals(); }
  // Numbers count drive letters from A as 1: here 3 is C:, 4 is D: and 5 is E:, matching the
  // letters the map lines give each file.
  std::unique_ptr<OpenVolume> Open(int64_t no) { return std::make_unique<OpenVolume>(TDriveId{no}, nullptr); }
  ScratchDir dir_;
  FakeSysfs sys_;
};

}  // namespace

TEST_F(Volume, CreationTakesTheFatBootSectorsCount) {
  // c.bin is 600 sectors long but its boot sector claims 1000 sectors. d.bin's boot sector claims
  // 0, so the file length stands. e.bin has no boot sector at all.
  Make_Disk_File(dir_ / "c.bin", 600, {{0, Fat32_Boot(1000, 0x1A2B3C4D, "")}});
  Make_Disk_File(dir_ / "d.bin", 600, {{0, Fat32_Boot(0, 5, "ZERO")}});
  Make_Disk_File(dir_ / "e.bin", 300);
  DeviceMapGuard map("C:=" + dir_ / "c.bin" + ";D:=" + dir_ / "d.bin" + ";E:=" + dir_ / "e.bin");
  auto c = Open(3);
  ASSERT_EQ(c->No, 3);
  EXPECT_EQ(c->Total_Sectors(), 1000) << "the boot sector's count wins over the length";
  // Cylinders come from the boot sector's count divided by heads times sectors per track, rounded:
  // 1000 / (H * S).
  EXPECT_EQ(c->Geo.C, std::llround(1000.0 / c->Geo.H / c->Geo.S));
  EXPECT_EQ(c->Get_FileSysType(), "FAT32");
  EXPECT_EQ(c->Get_Serial_Number_AsString(), "1A2B-3C4D");
  EXPECT_EQ(c->Info_Label_Serial_FileSystem(), "'(no name)' [1A2B-3C4D] FAT32");
  EXPECT_EQ(c->Info_Drive_Letter(), "C:");
  EXPECT_EQ(c->DriveKind(), 1);
  auto d = Open(4);
  EXPECT_EQ(d->Total_Sectors(), 600) << "a count of 0 in the boot sector says nothing";
  EXPECT_EQ(d->Get_Volume_Label(), "ZERO");
  EXPECT_EQ(Open(5)->Get_FileSysType(), "") << "no boot sector, not mounted";
  // Drive 6 (F:) is in no map line, 0 and 27 fall outside the letters, and "C:" is an id given by
  // name rather than by number; each leaves No at -1.
  for (TDriveId missing : {TDriveId{int64_t{6}}, TDriveId{int64_t{0}}, TDriveId{int64_t{27}}, TDriveId{"C:"}})
    EXPECT_EQ(std::make_unique<TLogicalDisk>(missing, nullptr)->No, -1);
}

TEST_F(Volume, DetailText) {
  Make_Disk_File(dir_ / "c.bin", 64, {{0, Fat32_Boot(64, 0x1A2B3C4D, "DATA")}});
  DeviceMapGuard map("C:=" + dir_ / "c.bin");
  auto c = Open(3);
  // The detail fields checked here include Physical location n/a and Physical offset -1, the same
  // values ThePartitionItem test reads for a volume over a plain file.
  const std::string text = Tag_Columns_Tab(c->Info_Details_SalvoraX(false), -1, -1);
  for (const char* part : {"Volume label:", "DATA", "Serial number:", "1A2B3C4D", "File system:", "FAT32",
                           "Physical location:", "n/a", "% Used:", "100%", "Physical offset:", "-1", "Mapping:"})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  EXPECT_EQ(c->Info_Details_SalvoraX(true).rfind("<isep><b>C: (", 0), 0u);
}

TEST_F(Volume, TransfersAndTheirRangeChecks) {
  Make_Disk_File(dir_ / "c.bin", 20);
  DeviceMapGuard map("C:=" + dir_ / "c.bin");
  auto c = Open(3);
  ASSERT_EQ(c->No, 3);
  TBuf512 s{};
  s.fill(0x5A);
  uint16_t err = 0;
  // Writes are only attempted after direct write mode is set; the mode is a global setting, so
  // each test that writes sets it itself.
  Set_Drive_Write_Mode(dwm_Direct);
  ASSERT_TRUE(c->Write(19, 1, s.data(), err)) << err;
  TBuf512 back{};
  ASSERT_TRUE(c->_Read(19, 1, back.data(), err));
  EXPECT_EQ(back, s);
  // -1 and 20 fall outside sectors 0..19 of the 20-sector file. Each raw transfer throws
  // ENotifyException and leaves err at 0xFFFF.
  for (int64_t bad : {int64_t{-1}, int64_t{20}}) {
    EXPECT_THROW(c->_Read(bad, 1, back.data(), err), ENotifyException);
    EXPECT_EQ(err, 0xFFFF);
    EXPECT_THROW(c->_Write(bad, 1, back.data(), err), ENotifyException);
  }
  try {
    // The thrown message names the sector and the drive number, and carries its VQ code.
    c->_Read(20, 1, back.data(), err);
  } catch (const ENotifyException& e) {
    EXPECT_EQ(e.Message(), "Trying to read non existing sector 20 on drive 3 (VQ#260)");
  }
  // A CHS read answers false with err 0xFFFF instead of throwing.
  EXPECT_FALSE(c->_Read_CHS(0, 0, 1, 1, back.data(), err));
  EXPECT_EQ(err, 0xFFFF);
  EXPECT_FALSE(c->Reopen_Locked()) << "no lock against other writers here";
  EXPECT_TRUE(c->_Read(0, 1, back.data(), err)) << "still usable after the reopen";
}

// A volume, like a disk, moves a run longer than one device transfer in pieces, asking nothing.
TEST_F(Volume, RunsLongerThanOneTransferAskNothing) {
  std::map<int64_t, TBuf512> sectors;
  // Sectors 127 and 128 sit on either side of a 128-sector boundary, and 0 and 599 are the two
  // ends. n % 251 + 1 gives each a distinct nonzero fill: 1, 128, 129, 49 and 98.
  for (int64_t n : {0, 127, 128, 299, 599}) sectors[n].fill(static_cast<uint8_t>(n % 251 + 1));
  Make_Disk_File(dir_ / "c.bin", 600, sectors);
  DeviceMapGuard map("C:=" + dir_ / "c.bin");
  auto c = Open(3);
  ASSERT_EQ(c->Total_Sectors(), 600);
  ScriptedUi ui;  // any question fails the test
  std::vector<uint8_t> buf(600 * 512);
  uint16_t err = 0;
  ASSERT_TRUE(c->_Read(0, 600, buf.data(), err)) << err;
  for (const auto& [n, s] : sectors) EXPECT_EQ(std::memcmp(buf.data() + n * 512, s.data(), 512), 0) << n;
  Set_Drive_Write_Mode(dwm_Direct);
  std::fill(buf.begin(), buf.end(), 0x3C);
  // Overwrites sectors 1..300 only. Sector 0 keeps its fill of 1 and sector 599 keeps 98, which
  // shows the run stopped where asked.
  ASSERT_TRUE(c->_Write(1, 300, buf.data(), err)) << err;
  ASSERT_TRUE(c->_Read(0, 600, buf.data(), err)) << err;
  EXPECT_EQ(buf[0], 1);
  EXPECT_TRUE(std::all_of(buf.begin() + 512, buf.begin() + 301 * 512, [](uint8_t b) { return b == 0x3C; }));
  EXPECT_EQ(buf[599 * 512], 599 % 251 + 1);
}

TEST_F(Volume, ThePartitionItemAndUnmappedPhysicalFacts) {
  Make_Disk_File(dir_ / "c.bin", 64, {{0, Fat32_Boot(64, 1, "L")}});
  DeviceMapGuard map("C:=" + dir_ / "c.bin");
  auto c = Open(3);
  // A volume's partition list holds one logical item covering the whole volume. The second call,
  // with other flags, returns the same list object.
  TPartList* list = c->Get_Part_List(false, false);
  ASSERT_EQ(list->Count(), 1);
  EXPECT_EQ(c->Get_Part_List(true, true), list);
  const TPartItem* v = list->Get_PartItem(0);
  EXPECT_TRUE(v->Logical);
  EXPECT_EQ(v->StartSector, 0);
  EXPECT_EQ(v->Sectors, 64);
  EXPECT_EQ(v->BiosDriveNumber, 3);
  EXPECT_EQ(v->DriveLetter, "C:");
  // Offset 82 of a FAT32 boot sector starts its file system type text, "FAT32".
  EXPECT_EQ(c->Logical_Boot_Sector()->at(82), 'F');
  EXPECT_EQ(c->Physical_Offset(), -1);
  EXPECT_EQ(c->Physical_Sectors(), -1);
  EXPECT_EQ(c->Physical_Capacity(), -1);
  EXPECT_EQ(c->Physical_Partition_Number(), 0);
  EXPECT_EQ(c->Physical_Drive_Name(), "?");
  EXPECT_EQ(c->Physical_IDE_Name(), "?");
  EXPECT_EQ(c->Physical_Bios_Drive_Number(), -1);
  EXPECT_EQ(c->Info_Physical_Location(), "n/a") << "a plain file lies on no disk";
}

// A volume shares a disk with itself and with the volumes the disk's partitions are mapped to;
// names count by their first two characters, and a name that is no drive letter never matches.
TEST_F(Volume, SharingAPhysicalDiskGoesThroughItsPartitionMappings) {
  // An MBR with two type-0x0C partitions, 56 sectors at 8 and 64 sectors at 64, each starting with
  // a FAT32 boot sector labelled E and F.
  Make_Disk_File(dir_ / "disk.bin", 128,
                 {{0, Mbr(0x1234, {{0x0C, 8, 56}, {0x0C, 64, 64}})}, {8, Fat32_Boot(56, 1, "E")}, {64, Fat32_Boot(64, 2, "F")}});
  Make_Disk_File(dir_ / "e.bin", 56, {{0, Fat32_Boot(56, 1, "E")}});
  DeviceMapGuard map("PHYSICALDRIVE0=" + dir_ / "disk.bin;E:=" + dir_ / "e.bin");
  TBiosDrive disk(TDriveId{int64_t{128}}, nullptr);
  auto e = Open(5);
  ASSERT_EQ(e->Info_Drive_Letter(), "E:");
  // Before the disk's partitions are read, no logical drive can match.
  EXPECT_FALSE(disk.Contains_LogicalDrive("E:")) << "no partition list yet";
  TPartList* parts = disk.Get_Part_List(false, false);
  ASSERT_EQ(parts->Count(), 2);
  TPartItem* volume = e->Get_Part_List(false, false)->Get_PartItem(0);
  TPartList others;  // a volume F: of the same disk, known only by its item
  TPartItem* f = others.Add_PartItem(true, false, 0x0C, 0, 64, false, TBuf512{}, nullptr, 6, "F:", "F:", "");
  // E: is linked to the disk's first partition in both directions. F: is reachable only from the
  // disk's second partition.
  volume->Add_Mapping(parts->Get_PartItem(0));
  parts->Get_PartItem(0)->Add_Mapping(volume);
  parts->Get_PartItem(1)->Add_Mapping(f);
  const struct {
    const char* name;
    bool disk, shares;
  } cases[] = {{"e", true, true}, {"E:", true, true}, {"E:\\", true, true}, {"f", true, true},
               {"F:\\data", true, true}, {"G:", false, false}, {"1", false, false}, {"", false, false},
               {":E", false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(disk.Contains_LogicalDrive(c.name), c.disk);
    EXPECT_EQ(e->Shares_Physical_Drive_With(c.name), c.shares);
  }
  // Once the volume drops its mapping, it finds the disk only through its own letter.
  volume->Remove_Mapping();
  EXPECT_TRUE(e->Shares_Physical_Drive_With("E:")) << "its own letter needs no disk";
  EXPECT_FALSE(e->Shares_Physical_Drive_With("F:")) << "without its partition it knows no disk";
}

TEST_F(Volume, FreeSpaceShareAndTypeTexts) {
  Make_Disk_File(dir_ / "c.bin", 1000);
  DeviceMapGuard map("C:=" + dir_ / "c.bin");
  auto c = Open(3);
  // The volume holds 1000 * 512 bytes. 250 * 512 free gives 75% used, and free space at or beyond
  // the size gives 0%.
  const struct { int64_t freeBytes; double used; } cases[] = {
      {0, 100}, {250 * 512, 75}, {1000 * 512, 0}, {2000 * 512, 0}};
  for (const auto& k : cases) {
    c->BigFreeBytes = k.freeBytes;
    EXPECT_DOUBLE_EQ(c->Perc_Used(), k.used) << k.freeBytes;
  }
  // Types 2 to 6 have texts of their own; any other value reads Unknown.
  const struct { int32_t type; const char* text; } types[] = {
      {2, "Removable drive"}, {3, "Logical hard drive"}, {4, "Network drive"}, {5, "CD-ROM"}, {6, "Ram-Disk"},
      {0, "Unknown"}, {7, "Unknown"}};
  for (const auto& t : types) {
    c->DosDriveType = t.type;
    EXPECT_EQ(c->Info_Drive_Typ(), t.text);
  }
}

TEST(VolumeFacts, BootSectorsAndMounts) {
  TBuf512 ntfs{};
  // NTFS keeps its OEM name at offset 3 and its serial number at offset 72. The sector counts only
  // with 55 AA at 510..511.
  std::memcpy(ntfs.data() + 3, "NTFS    ", 8);
  Put_U32(ntfs, 72, 0xCAFEBABE);
  ntfs[510] = 0x55;
  ntfs[511] = 0xAA;
  const auto n = Boot_Sector_Vol_Info(ntfs);
  ASSERT_TRUE(n);
  EXPECT_EQ(n->FileSystemName, "NTFS");
  EXPECT_EQ(n->SerialNo, 0xCAFEBABEu);
  ntfs[511] = 0;
  EXPECT_FALSE(Boot_Sector_Vol_Info(ntfs)) << "no boot signature";
  EXPECT_FALSE(Boot_Sector_Vol_Info(TBuf512{}));

  // These are mountinfo lines: the fields after " - " give the fs type and the source. The garbage
  // line is skipped, \040 decodes to a space, and the last line names no source, so it can match
  // nothing.
  const std::string info =
      "22 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
      "garbage line\n"
      "23 1 8:17 / /mnt/my\\040disk rw - vfat /dev/sdb1 rw\n"
      "24 1 0:5 / /x rw -\n";
  const auto m = Find_Mount(info, "/dev/sdb1");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->MountPoint, "/mnt/my disk");
  EXPECT_EQ(m->FsType, "vfat");
  EXPECT_FALSE(Find_Mount(info, "/dev/sdc1"));
  EXPECT_FALSE(Find_Mount("", "/dev/sda1"));
}

}  // namespace rq::test
