// The candidate array as a drive, the partition consistency of a candidate, and the writing of
// a candidate's parameters into the main window.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <vector>

#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "analysis/u_chkorder.h"
#include "platform/settings.h"
#include "support/fake_chkorder_controls.h"
#include "support/fake_raid_controls.h"
#include "support/mem_drive.h"
#include "support/recovery_fixture.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;

// Fixture with a one-member RAID-0 array, so array sector s is member sector s; the model globals
// are set directly instead of opening a file, and f is the search window bound to the fake wizard
// controls.
class RaidDriveTest : public test::RecoveryTest {
 protected:
  // One RAID-0 member of zeros, so that the array is the member itself.
  MemDrive& Single_Member(int64_t sectors) {
    CurRaidType = kRaidType0;
    CurNoDrives = 1;
    CurBlockSize = 16;
    auto d = std::make_unique<MemDrive>(sectors);
    for (int64_t s = 0; s < sectors; ++s) std::memset(d->Raw(s), 0, 512);
    d->Replace_IoErrorHandler(nullptr);
    MemDrive& m = *d;
    CurDrives.Set(1, std::move(d));
    CurOpenCount = 1;
    return m;
  }
  // Writes MBR partition entry i, 16 bytes at 446 + 16 * i: type at byte 4, first sector at 8,
  // sector count at 12, copied in host byte order; entry 1 therefore spans bytes 462 to 477.
  static void Put_Entry(uint8_t* mbr, int i, uint8_t type, uint32_t start, uint32_t count) {
    uint8_t* e = mbr + 446 + 16 * i;
    e[4] = type;
    std::memcpy(e + 8, &start, 4);
    std::memcpy(e + 12, &count, 4);
  }
  test::FakeChkorderControls wiz;
  Tf_chkorder f{wiz};
};

// Two partitions, and only the second one's first sector (200) ends 55 AA. CLevel starts at 99 to
// show that the check overwrites it instead of adding to it.
TEST_F(RaidDriveTest, ConsistencyCountsPartitionsAndTheirBootSignatures) {
  MemDrive& m = Single_Member(400);
  uint8_t* mbr = m.Raw(0);
  Put_Entry(mbr, 0, 0x83, 100, 50);
  Put_Entry(mbr, 1, 0x07, 200, 50);
  mbr[510] = 0x55;
  mbr[511] = 0xAA;
  m.Raw(200)[510] = 0x55;
  m.Raw(200)[511] = 0xAA;
  TOrderResultItem it;
  it.CLevel = 99;
  EXPECT_TRUE(f.Check_Consistency(it));
  EXPECT_EQ(it.CLevel, 21);
  // No partition table: level 0.
  std::memset(mbr, 0, 512);
  EXPECT_TRUE(f.Check_Consistency(it));
  EXPECT_EQ(it.CLevel, 0);
}

TEST_F(RaidDriveTest, ReadsTheArrayAndNeverWrites) {
  MemDrive& m = Single_Member(400);
  m.Raw(5)[0] = 0x42;
  TRaidDrive d;
  EXPECT_EQ(d.Total_Sectors(), 400);
  EXPECT_EQ(d.Duplicate_Instance(), nullptr);
  std::vector<uint8_t> buf(2 * 512, 0xEE);
  uint16_t err = 0;
  // Reading sectors 4 and 5 puts sector 5's marked byte at buffer offset 512.
  EXPECT_TRUE(d.Read(4, 2, buf.data(), err));
  EXPECT_EQ(buf[512], 0x42);
  EXPECT_EQ(buf[0], 0);
  // A RAID-0 sector that cannot be had reads as zeros, fails, and asks nobody.
  test::ScriptedUi ui;
  m.Set_Read_Error(301, 23);  // outside the member's cached run
  std::fill(buf.begin(), buf.end(), 0xEE);
  // The buffer is refilled with 0xEE so the zeros seen afterwards must come from the failed read
  // of 300..301, for both sectors.
  EXPECT_FALSE(d.Read(300, 2, buf.data(), err));
  EXPECT_EQ(buf[0], 0);
  EXPECT_EQ(buf[512], 0);
  EXPECT_TRUE(ui.Calls().empty());
  // Even where the process allows direct writes, the array drive refuses them.
  const TDriveWriteMode mode = Get_Drive_Write_Mode();
  Set_Drive_Write_Mode(dwm_Direct);
  const int writes = m.WriteCalls;
  EXPECT_FALSE(d.Write(1, 1, buf.data(), err));
  EXPECT_EQ(m.WriteCalls, writes);
  Set_Drive_Write_Mode(mode);
}

// RAIDQ_SETTINGS points the settings store at a scratch file. The first call passes false and must
// leave the block size unsaved; the second passes true and must store every control.
TEST(ApplyRaidParams, WritesTheControlsAndTheModelAndSavesOnRequest) {
  Reset_Recovery();
  const test::ScratchDir scratch;
  const std::string ini = scratch / "apply.ini";
  setenv("RAIDQ_SETTINGS", ini.c_str(), 1);
  test::FakeRaidControls ui;
  CurNoDrives = 3;
  ApplyRaidParams({"a.img", "b.img", "c.img"}, 64, rot_backdd, 5000000000LL, false);
  EXPECT_EQ(ui["Edit_Drive2"].Text, "b.img");
  EXPECT_EQ(ui["Edit_BlockSize"].Text, "64");
  // The rotation combo box shows the rotation's number: rot_backdd is "2" here and rot_backward is
  // "1" below.
  EXPECT_EQ(ui["CB_ParityRotation"].Text, "2");
  EXPECT_EQ(ui["Edit_RaidStart"].Text, "5000000000");
  EXPECT_EQ(CurBlockSize, 64);
  EXPECT_EQ(CurRotation, rot_backdd);
  EXPECT_EQ(CurRaidStart, 5000000000LL);
  std::string v;
  // Passes if the read fails or finds a value other than "64": either way the first call saved
  // nothing.
  EXPECT_FALSE(Settings_Read(std::string("HKEY_LOCAL_MACHINE\\") + kRaidSettingsKey, "Edit_BlockSize", v) && v == "64");
  ApplyRaidParams({"x.img", "y.img", "z.img"}, 128, rot_backward, 0, true);
  for (auto [name, want] : std::vector<std::pair<const char*, const char*>>{
           {"Edit_Drive3", "z.img"}, {"Edit_BlockSize", "128"}, {"CB_ParityRotation", "1"}, {"Edit_RaidStart", "0"}}) {
    ASSERT_TRUE(Settings_Read(std::string("HKEY_LOCAL_MACHINE\\") + kRaidSettingsKey, name, v)) << name;
    EXPECT_EQ(v, want) << name;
  }
  // The environment and the model are reset so that no later test inherits this settings file or
  // the three-member array.
  unsetenv("RAIDQ_SETTINGS");
  Reset_Recovery();
}

}  // namespace
}  // namespace rq
