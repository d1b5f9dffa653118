// A member row is one value, its name and the disk it stands for: moving rows moves each disk
// with its name, and opening a row reads the disk it stands for, or asks, or reads nothing.
#include <gtest/gtest.h>

#include <array>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/lldrive.h"
#include "support/fake_device.h"
#include "support/fake_raid_controls.h"
#include "support/fake_sysfs.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// A new order of the rows takes each disk along with its name; a name no row in use holds (a row
// beyond the count keeps what it held when there were more) comes without one.
TEST(MemberRows, ANewOrderMovesEachDiskWithItsName) {
  TRaidParams p;
  p.NoDrives = 4;
  p.Set_Rows({{"HD130:", "A"}, {"HD131:", "B"}, {"/x/m3.img", ""}, {"HD133:", "D"}});
  p.NoDrives = 3;
  p.Set_Names({"/x/m3.img", " hd131: ", "HD130:"});
  EXPECT_EQ(p.Rows, (std::vector<TMemberRow>{{"/x/m3.img", ""}, {" hd131: ", "B"}, {"HD130:", "A"}, {"HD133:", "D"}}));
  p.Set_Names({"HD133:", "HD130:", "HD130:"});  // one name twice: the one row holding it goes once
  EXPECT_EQ(p.Rows[0], (TMemberRow{"HD133:", ""}));
  EXPECT_EQ(p.Rows[1], (TMemberRow{"HD130:", "A"}));
  EXPECT_EQ(p.Rows[2], (TMemberRow{"HD130:", ""}));
}

// Two members of one size that sysfs shows without model or serial: device-mapper overlays over
// the members, as a technician makes them to work on copies. Each is a fake disk of bytes of its
// own. Picked as A and B, they are opened at a start that numbers them the other way round.
class MemberRowDisks : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    Register_Bios_Drive_Kind();
    for (uint8_t fill : {0xA1, 0xB2}) {
      disks.push_back(std::make_shared<test::FakeDisk>());
      disks.back()->Data.assign(64 * 512, fill);
    }
    CurRaidType = kRaidType0;
    Set_No_Drives(2);
  }
  void TearDown() override {
    CloseRaidMembers();
    Reset_Recovery();
  }
  // A start at which dm-n, disk HD(128+n):, is overlay Names[n] ('a' over the disk of 0xA1
  // bytes, 'b' over that of 0xB2).
  void Start(const std::string& Names) {
    for (size_t n = 0; n < Names.size(); ++n) {
      const std::string dev = "dm-" + std::to_string(n), name = std::string("overlay-") + Names[n];
      sys.Disk(dev, 64);
      sys.Put("block/" + dev + "/dm/name", name + "\n");
      sys.Put("block/" + dev + "/dm/uuid", "CRYPT-" + name + "\n");
      devices.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(n), disks[static_cast<size_t>(Names[n] - 'a')]);
    }
    Restart_Catalog_Numbers();
  }
  static uint8_t First_Byte(int Row) {
    std::array<uint8_t, 512> b{};
    uint16_t err = 0;
    EXPECT_TRUE(CurDrives[Row]->Read(0, 1, b.data(), err)) << err;
    return b[0];
  }
  test::DeviceMapGuard noMap{std::nullopt};
  test::FakeSysfs sys;
  test::FakeDevices devices;
  test::FakeRaidControls ui;
  std::vector<std::shared_ptr<test::FakeDisk>> disks;
};

// Each row says that its number names the other overlay now and offers its own under its new
// number: Yes reads the overlay picked, and the row names it so.
TEST_F(MemberRowDisks, RowsPickedAsTwoOverlaysOfOneSizeReadThemAfterTheirNumbersSwapped) {
  Start("ab");
  const std::vector<TMemberRow> picked{{"HD128:", Bios_Disk_Identity(128)}, {"HD129:", Bios_Disk_Identity(129)}};
  ASSERT_NE(picked[0].Disk, picked[1].Disk);
  Start("ba");
  test::ScriptedUi dlg;
  dlg.Answer(mrYes).Answer(mrYes);
  ASSERT_TRUE(OpenRaidMembers(picked));
  ASSERT_EQ(dlg.Calls().size(), 2u);
  EXPECT_NE(dlg.Calls()[0].Text.find("Member 1 names HD128:, chosen as the device-mapper device 'overlay-a'"),
            std::string::npos)
      << dlg.Calls()[0].Text;
  EXPECT_EQ(First_Byte(1), 0xA1);
  EXPECT_EQ(First_Byte(2), 0xB2);
  EXPECT_EQ(Raid_Params().Names(), (std::vector<std::string>{"HD129:", "HD128:"}));
  EXPECT_EQ(ui.Get_Text("Edit_Drive1"), "HD129:");
}

// Rows stored when such disks were known by their size alone: both overlays fit, so each row names
// them and asks, No the default; No reads nothing in the row's place (and the array, a stripe,
// cannot be copied without it).
TEST_F(MemberRowDisks, RowsRememberedByTheirSizeAloneAskNamingBothDisks) {
  Start("ba");
  test::ScriptedUi dlg;
  dlg.Answer(mrNo).Answer(mrYes).Answer(mrOk);
  ASSERT_TRUE(OpenRaidMembers(std::vector<TMemberRow>{{"HD128:", "disk|||32768"}, {"HD129:", "disk|||32768"}}));
  ASSERT_EQ(dlg.Calls().size(), 3u);
  EXPECT_EQ(dlg.Calls()[0].Default, mbNo);
  EXPECT_NE(dlg.Calls()[0].Text.find("overlay-a"), std::string::npos) << dlg.Calls()[0].Text;
  EXPECT_NE(dlg.Calls()[0].Text.find("overlay-b"), std::string::npos) << dlg.Calls()[0].Text;
  EXPECT_EQ(CurDrives[1], nullptr);
  ASSERT_NE(CurDrives[2], nullptr);
  EXPECT_EQ(First_Byte(2), 0xA1);
  // The row read takes the overlay's own identity, which no other disk shares.
  EXPECT_EQ(Raid_Params().Row(2).Disk, Bios_Disk_Identity(129));
}

}  // namespace
}  // namespace rq
