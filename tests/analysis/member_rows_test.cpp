// A member row is one value, its name and the disk it stands for: moving rows moves each disk
// with its name, and opening a row reads the disk it stands for, or asks, or reads nothing.
#include <gtest/gtest.h>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/lldrive.h"
#include "drives/vimage.h"
#include "support/fake_raid_controls.h"
#include "support/overlay_disks.h"
#include "support/scratch_dir.h"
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
    CurRaidType = kRaidType0;
    Set_No_Drives(2);
  }
  void TearDown() override {
    CloseRaidMembers();
    Reset_Recovery();
  }
  void Start(const std::string& Names) { overlays.Start(Names); }
  static uint8_t First_Byte(int Row) { return test::First_Byte(*CurDrives[Row]); }
  test::OverlayDisks overlays{{0xA1, 0xB2}};
  test::FakeRaidControls ui;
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

// Overlays made again under their old names over origins that came up the other way round:
// the disk each row was picked as lies beneath neither, so no row reads one. Rows stored before
// what lies beneath an overlay was read tell no origin and read nothing either. Each row says
// so, and nothing is read from the swapped disks.
TEST_F(MemberRowDisks, OverlaysMadeAgainUnderTheirNamesOverSwappedDisksReadNothing) {
  Start("ab");
  const std::vector<TMemberRow> picked{{"HD128:", Bios_Disk_Identity(128)}, {"HD129:", Bios_Disk_Identity(129)}};
  const std::vector<TMemberRow> stored{{"HD128:", "dm|overlay-a|CRYPT-overlay-a|32768"},
                                       {"HD129:", "dm|overlay-b|CRYPT-overlay-b|32768"}};
  for (const auto& rows : {picked, stored}) {
    overlays.Start("ab", "ba");
    test::ScriptedUi dlg;
    dlg.Answer(mrOk).Answer(mrOk);
    OpenRaidMembers(rows);
    ASSERT_EQ(dlg.Calls().size(), 2u);
    for (size_t k = 0; k < 2; ++k) {
      const std::string& text = dlg.Calls()[k].Text;
      const std::string said = "Member " + std::to_string(k + 1) + " names HD" + std::to_string(128 + k) +
                               ":, chosen as the device-mapper device 'overlay-" + static_cast<char>('a' + k) + "'";
      EXPECT_NE(text.find(said), std::string::npos) << text;
      EXPECT_NE(text.find("nothing is read"), std::string::npos) << text;
    }
    EXPECT_EQ(CurDrives[1], nullptr);
    EXPECT_EQ(CurDrives[2], nullptr);
    EXPECT_EQ(overlays.Disk(0).Opens + overlays.Disk(1).Opens, 0);
    CloseRaidMembers();
  }
}

// A row, or a virtual image in a row, whose disk the user chose not to read at its question is
// said as declined, with the disk, not as a member that could not be opened; the image's No
// opens the other rows and says so, where it once stopped the whole open without a word.
TEST_F(MemberRowDisks, ARowOrVirtualImageDeclinedAtItsDiskQuestionIsSaidAsDeclined) {
  Register_Scheduled_Drive_Kind();
  test::ScratchDir dir;
  Start("ab");
  const std::string a = Bios_Disk_Identity(128), b = Bios_Disk_Identity(129);
  const std::string xml = "<virtualimage><loop><drive disk='" + a +
                          "'>HD128:</drive><cycle blocksize='8'><stripe>1</stripe></cycle></loop></virtualimage>";
  const std::string vim = dir.Put("m.vim", std::vector<uint8_t>(xml.begin(), xml.end()));
  Start("ba");
  struct Case {
    TMemberRow First;
    std::string Said;
  };
  for (const Case& c : {Case{{"HD128:", a}, "Member 1: you chose not to read 'HD128:'"},
                        Case{{vim, ""}, "Member 1: the virtual image '" + vim +
                                            "' is not opened: you chose not to read its disk HD128:."}}) {
    SCOPED_TRACE(c.Said);
    test::ScriptedUi dlg;
    dlg.Answer(mrNo).Answer(mrYes).Answer(mrOk);
    EXPECT_TRUE(OpenRaidMembers(std::vector<TMemberRow>{c.First, {"HD129:", b}}));
    ASSERT_EQ(dlg.Calls().size(), 3u);
    const std::string& told = dlg.Calls()[2].Text;
    EXPECT_NE(told.find(c.Said), std::string::npos) << told;
    EXPECT_EQ(told.find("could not be opened"), std::string::npos) << told;
    EXPECT_EQ(CurDrives[1], nullptr);
    ASSERT_NE(CurDrives[2], nullptr);
    EXPECT_EQ(First_Byte(2), 0xB2);
    CloseRaidMembers();
    Reset_Vim_Source_Drives();
  }
  Unregister_Drive_Kind("TScheduledDrive");
}

}  // namespace
}  // namespace rq
