// The hot plan on fake drives: which sectors an entry serves, switching into and out of
// partitions read through their volumes, protecting and releasing the volumes, and the plan a
// physical disk builds from its mapped partitions.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/volumeio.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "support/disk_files.h"
#include "support/drive_internals.h"
#include "support/fake_sysfs.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq::test {
namespace {

// A volume over a plain file whose lock answers as told and counts its calls.
class LockableVolume : public TLogicalDisk {
 public:
  using TLogicalDisk::TLogicalDisk;
  // Counts each attempt and answers LockWorks without calling the base, so no real lock is ever
  // taken; tests set LockWorks to false to stand for a volume that refuses the lock.
  bool Reopen_Locked() override {
    ++Locks;
    return LockWorks;
  }
  // Counts the release, then reopens the volume through the base class so it stays readable
  // afterwards.
  bool Reopen_UnLocked() override {
    ++Unlocks;
    return TLogicalDisk::Reopen_UnLocked();
  }
  bool LockWorks = true;
  int Locks = 0, Unlocks = 0;
};

class HotPlan : public ::testing::Test {
 protected:
  // The log goes to a file in the scratch directory so tests can read back the messages the hot
  // plan writes.
  void SetUp() override {
    Reset_Log();
    SetLogFile(dir_ / "log.txt", true);
    TBuf512 s{};
    std::map<int64_t, TBuf512> sectors;
    for (int64_t i = 0; i < 8; ++i) {
      s.fill(static_cast<uint8_t>(0xA0 + i));
      sectors[i] = s;
    }
    Make_Disk_File(dir_ / "c.bin", 999, sectors);  // volume sector i (< 8) holds 0xA0 + i
    map_ = std::make_unique<DeviceMapGuard>("C:=" + dir_ / "c.bin");
    // Built after the map guard exists; the assert checks that drive 3 really reads c.bin, since
    // Entry copies this size into LogTotalSectors.
    volume_ = std::make_unique<LockableVolume>(TDriveId{int64_t{3}}, nullptr);
    ASSERT_EQ(volume_->Total_Sectors(), 999);
  }
  // Clears the log and the drive globals so one test's mappings and plans cannot leak into the
  // next.
  void TearDown() override {
    Reset_Log();
    Reset_Drive_Globals();
  }
  // An entry of the plan: partition at 2048 of 1000 sectors, served by the volume.
  RHotItem Entry(const std::string& allowed) {
    RHotItem item;
    Init_Hot_Item(item);
    item.PhyStartSector = 2048;
    item.PhySectors = 1000;
    item.LogTotalSectors = volume_->Total_Sectors();
    item.LogName = "C:";
    item.LogDrive = volume_.get();
    item.AllowedHotMeasures = allowed;
    return item;
  }
  // Closing the log flushes it before the file is read whole; it is then reopened the same way as
  // in SetUp so later messages still land there.
  std::string Log() {
    CloseLogFile();
    std::ifstream f(dir_ / "log.txt", std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    SetLogFile(dir_ / "log.txt", true);
    return ss.str();
  }
  // The search resumes at p + 1, so overlapping occurrences are counted too.
  static int Count(const std::string& s, const std::string& part) {
    int n = 0;
    for (size_t p = s.find(part); p != std::string::npos; p = s.find(part, p + 1)) ++n;
    return n;
  }
  ScratchDir dir_;
  FakeSysfs sys_;
  std::unique_ptr<DeviceMapGuard> map_;
  std::unique_ptr<LockableVolume> volume_;
};

TEST_F(HotPlan, AnEntryServesTheSectorsBothSidesHave) {
  RHotItem item = Entry("LV");
  item.LogTotalSectors = 999;
  // With a 999-sector volume the smaller side bounds the range: 2048 + 999 - 1 = 3046 is the last
  // served sector, and 3047 is not served.
  for (auto [s, served] : std::vector<std::pair<int64_t, bool>>{{2047, false}, {2048, true}, {3046, true}, {3047, false}})
    EXPECT_EQ(Hot_Item_Manages(item, s), served) << s;
  EXPECT_EQ(Hot_Item_Info(item), "C: (999 sectors) => sector 2,048 (1,000 sectors) [LV] OK");
  // The volume now exceeds the partition, so the partition's last sector 2048 + 1000 - 1 = 3047
  // bounds it, and the info line flags the mismatch as ERR.
  item.LogTotalSectors = 1001;
  EXPECT_TRUE(Hot_Item_Manages(item, 3047)) << "the partition's end bounds a larger volume";
  EXPECT_FALSE(Hot_Item_Manages(item, 3048));
  EXPECT_EQ(Hot_Item_Info(item), "C: (1,001 sectors) => sector 2,048 (1,000 sectors) [LV] ERR");
  // Fields set before Init_Hot_Item are overwritten: the start goes to 0, the measure to '?', the
  // allowed measures to "LV" and the drive to null.
  RHotItem fresh;
  fresh.PhyStartSector = 5;
  fresh.HotMeasure = 'L';
  Init_Hot_Item(fresh);
  EXPECT_EQ(fresh.PhyStartSector, 0);
  EXPECT_EQ(fresh.HotMeasure, '?');
  EXPECT_EQ(fresh.AllowedHotMeasures, "LV");
  EXPECT_EQ(fresh.LogDrive, nullptr);
}

// The reads enter the partition at 2048, stay in it at 2049, leave it at 5000 and stay out at
// 5001, so exactly one switch happens each way.
TEST_F(HotPlan, ReadingSwitchesToTheVolumeOnceAndBackOnce) {
  MemDrive disk(6000);
  disk.Set_Name("DISK0");
  disk.Enable_Hot("");
  EXPECT_TRUE(disk.Hot_Enabled());
  // The entry is pushed straight into the plan instead of being derived from mapped partitions.
  TDriveInternals::HotPlan(disk).push_back(Entry("LV"));
  uint16_t err = 0;
  for (int64_t lba : {int64_t{0}, int64_t{2048}, int64_t{2049}, int64_t{5000}, int64_t{5001}}) {
    const uint8_t* p = disk.Get_Read_Ptr(lba, err);
    ASSERT_NE(p, nullptr) << lba;
    if (lba == 2048 || lba == 2049) {
      // Physical 2048 is volume sector 0 (byte 0xA0) and 2049 is volume sector 1 (0xA1), so the
      // volume rather than the disk pattern answers.
      EXPECT_EQ(p[0], 0xA0 + (lba - 2048)) << "sector " << lba << " comes from volume sector " << lba - 2048;
      EXPECT_TRUE(TDriveInternals::HotSourced(disk));
      EXPECT_EQ(TDriveInternals::CurrentHotPlan(disk), 0);
      EXPECT_EQ(TDriveInternals::HotPlan(disk)[0].HotMeasure, 'L');
    } else {
      EXPECT_EQ(p[3], Pattern_Byte(lba, 3)) << "sector " << lba << " comes from the disk";
      EXPECT_FALSE(TDriveInternals::HotSourced(disk));
      EXPECT_EQ(TDriveInternals::CurrentHotPlan(disk), -1);
    }
  }
  EXPECT_EQ(volume_->Locks, 1) << "locked once, on entry";
  EXPECT_EQ(volume_->Unlocks, 1) << "released when the reading left the partition";
  // Leaving the partition resets the entry's measure to '?' as well as releasing the lock.
  EXPECT_EQ(TDriveInternals::HotPlan(disk)[0].HotMeasure, '?');
  const std::string log = Log();
  // The logged end is 3046, the volume-bound last sector, not the partition's 3047.
  EXPECT_EQ(Count(log, "Begin of hot source - [L]: Sectors 2,048 to 3,046 of DISK0 will be sourced from mapped drive:"), 1)
      << log;
  EXPECT_EQ(Count(log, "Locked C:"), 1);
  // The end message names the first read outside the partition (5000); the read at 5001 logs
  // nothing more.
  EXPECT_EQ(Count(log, "End of hot source: Sectors 5,000 and up revert to DISK0"), 1) << log;
  EXPECT_EQ(Count(log, "End of hot source"), 1);

  // Sector 2500 lies inside the partition, so the read enters the entry again.
  disk.Get_Read_Ptr(2500, err);
  EXPECT_EQ(volume_->Locks, 2) << "entering again protects again";
  // Release_Locks frees the volume held by the current entry without another read.
  TDriveInternals::Hot(disk).Release_Locks();
  EXPECT_EQ(volume_->Unlocks, 2);
}

// With "A" allowed, a lock failure is accepted silently; otherwise the user is asked: Ignore
// accepts as 'A', Retry tries the lock again and asks again, and Cancel or closing the dialog
// aborts the read with EAbort and leaves '?'.
TEST_F(HotPlan, AVolumeThatCannotBeLockedIsAcceptedOnlyWithConsent) {
  volume_->LockWorks = false;
  struct Case {
    std::string Allowed;
    std::vector<int> Answers;
    char Measure;   // after the entry; 0: the reading was aborted
    size_t Questions;
  };
  for (const Case& c : std::vector<Case>{
           {"LVA", {}, 'A', 0},
           {"LV", {mrIgnore}, 'A', 1},
           {"LV", {mrRetry, mrIgnore}, 'A', 2},
           {"LV", {mrCancel}, 0, 1},
           {"LV", {mrClose}, 0, 1},  // no answer is no consent
       }) {
    ScriptedUi ui;
    for (int a : c.Answers) ui.Answer(a);
    MemDrive disk(4000);
    disk.Enable_Hot(c.Allowed);
    TDriveInternals::HotPlan(disk).push_back(Entry(c.Allowed));
    uint16_t err = 0;
    if (c.Measure) {
      ASSERT_NE(disk.Get_Read_Ptr(2100, err), nullptr) << c.Allowed;
      EXPECT_EQ(TDriveInternals::HotPlan(disk)[0].HotMeasure, c.Measure) << c.Allowed;
      // A second read inside the same partition asks nothing more, which the question count below
      // confirms.
      disk.Get_Read_Ptr(2101, err);
    } else {
      EXPECT_THROW(disk.Get_Read_Ptr(2100, err), EAbort) << c.Allowed;
      EXPECT_EQ(TDriveInternals::HotPlan(disk)[0].HotMeasure, '?');
    }
    ASSERT_EQ(ui.Calls().size(), c.Questions) << c.Allowed;
    if (c.Questions) {
      EXPECT_EQ(ui.Calls()[0].Text, "Unable to lock or shadow C:. You can continue but the clone might be corrupt.");
    }
  }
  // The warning has to appear at least once across all the cases; the cases share one log.
  EXPECT_NE(Log().find("WARNING: Could not lock C:"), std::string::npos);
}

TEST_F(HotPlan, EqualPlansChangeNothing) {
  MemDrive disk(4000);
  TDriveInternals::HotPlan(disk).push_back(Entry("LV"));
  // Change reports false when the old and new entries are equal and does nothing; from -1 to 0 it
  // protects entry 0's volume and reports true.
  EXPECT_FALSE(TDriveInternals::Hot(disk).Change(-1, -1));
  EXPECT_FALSE(TDriveInternals::PlanChanged(disk));
  EXPECT_TRUE(TDriveInternals::Hot(disk).Change(-1, 0));
  EXPECT_TRUE(TDriveInternals::PlanChanged(disk));
  EXPECT_EQ(volume_->Locks, 1);
  EXPECT_EQ(TDriveInternals::CurrentHotPlan(disk), -1) << "the caller moves the current entry";
  // The current entry is set by hand; asking about sector 100, outside it, answers false and
  // releases that entry's volume.
  TDriveInternals::CurrentHotPlan(disk) = 0;
  EXPECT_FALSE(TDriveInternals::Hot(disk).Manages_This_Sector(100));
  EXPECT_EQ(volume_->Unlocks, 1);
  uint16_t err = 0;
  // With hot reading disabled, sector 2048 comes back with the disk's own pattern although the
  // plan still holds the entry.
  TDriveInternals::HotEnabled(disk) = false;
  EXPECT_EQ(disk.Get_Read_Ptr(2048, err)[0], Pattern_Byte(2048, 0)) << "the plan is consulted only while enabled";
}

// A disk whose partition at 100 (150 sectors) holds the volume C: of 100 sectors.
TEST_F(HotPlan, APhysicalDiskPlansItsMappedPartitions) {
  // Both kinds are registered so the drive list can create the BIOS disk (id 128) and the logical
  // disk (id 3).
  Register_Bios_Drive_Kind();
  Register_Logical_Disk_Kind();
  // The same boot sector sits at disk sector 100 and at volume sector 0, the pairing the mapping
  // is expected to find.
  const TBuf512 boot = Fat32_Boot(100, 0x1A2B3C4D, "DATA");
  TBuf512 onDisk{}, onVolume{};
  onDisk.fill(0x11);
  onVolume.fill(0x22);
  // The MBR holds one type 0x0C partition at 100 of 150 sectors; disk sector 150 is its sector 50
  // and is filled with 0x11, while volume sector 50 holds 0x22, so the byte read shows which side
  // answered.
  Make_Disk_File(dir_ / "d0.bin", 400, {{0, Mbr(1, {{0x0C, 100, 150}})}, {100, boot}, {150, onDisk}});
  Make_Disk_File(dir_ / "c.bin", 100, {{0, boot}, {50, onVolume}});
  DeviceMapGuard map("PHYSICALDRIVE0=" + dir_ / "d0.bin" + ";C:=" + dir_ / "c.bin");
  {
    TDriveList list({int64_t{128}}, Class_Of<TBiosDrive>());
    list.Add_Default({int64_t{3}}, Class_Of<TLogicalDisk>(), false);
    list.Load_Default(Class_Of<TLogicalDisk>());
    ASSERT_EQ(list.Count(), 2);
    // The volume's partition list is loaded before Make_Mapping pairs volumes with disk
    // partitions.
    list.Get(1)->Get_Part_List(true, true);
    list.Make_Mapping();
    TLowLevelDrive& disk = *list.Get(0);
    // The allowed measures are given in lower case and stored as "LA".
    disk.Enable_Hot("la");
    ASSERT_EQ(TDriveInternals::HotPlan(disk).size(), 1u);
    const RHotItem& item = TDriveInternals::HotPlan(disk)[0];
    EXPECT_EQ(item.PhyStartSector, 100);
    EXPECT_EQ(item.PhySectors, 150);
    EXPECT_EQ(item.LogTotalSectors, 100);
    EXPECT_EQ(item.LogName, "C:");
    EXPECT_EQ(item.LogDrive, list.Get(1));
    EXPECT_EQ(item.AllowedHotMeasures, "LA");
    EXPECT_EQ(item.HotMeasure, '?');
    uint16_t err = 0;
    // Disk sector 150 = partition start 100 + 50, so it is served by volume sector 50.
    EXPECT_EQ(disk.Get_Read_Ptr(150, err)[0], 0x22) << "read through the volume";
    EXPECT_EQ(TDriveInternals::HotPlan(disk)[0].HotMeasure, 'A') << "volumes cannot be locked here; accepted as allowed";
    // Sector 250 lies past the volume's last served sector 199 and past the partition, and an
    // unwritten image sector reads as zeros.
    EXPECT_EQ(disk.Get_Read_Ptr(250, err)[0], 0) << "beyond the volume: the disk again";
    // Enabling again with an empty string resets the entry's allowed measures to the default "LV".
    disk.Enable_Hot("");
    EXPECT_EQ(TDriveInternals::HotPlan(disk)[0].AllowedHotMeasures, "LV");
  }
  // Runs after the block so the list is destroyed before the global drive list is freed.
  Free_Global_Drive_List();
}

}  // namespace
}  // namespace rq::test
