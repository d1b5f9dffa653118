// A disk picked from the member menu is the disk the user picked, whatever number it has later.
// Three members of an array are picked from the menu by number, the array is copied and written
// as a virtual image; then another disk of the same size is put in front of them, as after a
// restart or an attach. The disks are the catalog RAIDQ_DEVICE_MAP names (so that no disk of the
// machine is looked at and the other jobs' loop devices do not count): read-only loop devices
// over the member files, as a technician attaches them, or where none can be made (they need
// root) the files themselves, which go through the same checks.
#include <gtest/gtest.h>

#include <filesystem>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "drives/biosdrive.h"
#include "drives/drivefactory.h"
#include "drives/drvlist.h"
#include "drives/vimage.h"
#include "shell/main.h"
#include "platform/blockdev.h"
#include "shell/named.h"
#include "shell/u_creimg2.h"
#include "shell/vimwriter.h"
#include "support/loop_device.h"
#include "support/main_window_user.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"
#include "support/whole_drive.h"

namespace rq {
namespace {

using test::Disk_Names;
using test::Pick_Member;
using test::Pick_Rows;
using test::ScriptedUi;
using test::Type_And_Leave;

class PickedDiskWindow : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    test::Enter_Program_Environment(dir);
    Register_Scheduled_Drive_Kind();
    ASSERT_TRUE(test::Make_Fs_Image(dir / "fs.img", 4, "ext4", false));
    image = dir.Get("fs.img");
    const test::StripeArgs cut{dir / "fs.img", dir / "m", 5, 3, 16};
    ASSERT_FALSE(test::Stripe(cut).empty()) << test::Stripe_Command(cut);
    const std::vector<uint8_t> m1 = dir.Get("m1.img");
    std::vector<uint8_t> other(m1.size());
    for (size_t i = 0; i < other.size(); ++i) other[i] = static_cast<uint8_t>(i * 7 + 3);
    dir.Put("other.img", other);  // another disk of the members' size
    zeros = dir.Put("disk0.img", std::vector<uint8_t>(64 * 512, 0));
    const std::vector<std::string> files{dir / "m1.img", dir / "m2.img", dir / "m3.img", dir / "other.img"};
    disks = files;
    if (!Loops()) return;
    for (size_t i = 0; i < files.size(); ++i) {
      loops[i] = std::make_unique<test::LoopDevice>(files[i]);
      if (loops[i]->Path.empty()) why = loops[i]->Why;
      disks[i] = loops[i]->Path;
    }
  }
  bool Loops() const { return GetParam(); }
  void TearDown() override {
    Reset_Vim_Source_Drives();
    test::Leave_Program_Environment();
  }
  // The catalog: the file of zeros as the first disk, then Disks in order.
  void Catalog(const std::vector<std::string>& Disks) {
    std::string map = "PHYSICALDRIVE0=" + zeros;
    for (size_t i = 0; i < Disks.size(); ++i) map += ";PHYSICALDRIVE" + std::to_string(i + 1) + "=" + Disks[i];
    setenv("RAIDQ_DEVICE_MAP", map.c_str(), 1);
  }
  // Opens the rows and copies the array; answers whether the copy is the file system.
  bool Open_And_Copy(TMainform& f, const std::string& name) {
    Named_Child<QPushButton>(f, "Button_Open")->click();
    if (CurOpenCount != 3) return false;
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), "16");
    f.ActionList1Update();
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir / name);
    Named_Child<QPushButton>(f, "Button_Copy")->click();
    return Named_Child<QLabel>(f, "Label_Sector")->text() == "Ready!" && dir.Get(name + ".img") == image;
  }
  // A RAID-0 of three members, picked from the menu as HD129: to HD131:.
  static void Pick_Members(TMainform& f) {
    Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(0);
    Pick_Rows(f, Disk_Names(129, 3));
  }
  // The first Size bytes the virtual image dir/Name reads; a failure, and nothing, when it does
  // not open.
  std::vector<uint8_t> Vim_Reads(const std::string& Name, size_t Size) {
    std::unique_ptr<TLowLevelDrive> vim = Create_Drive("TScheduledDrive", TDriveId{dir / Name}, nullptr);
    if (!vim || !vim->Is_Open()) {
      ADD_FAILURE() << Name << " does not open";
      return {};
    }
    std::vector<uint8_t> read = test::Whole_Drive(*vim).value_or(std::vector<uint8_t>{});
    read.resize(Size);
    return read;
  }
  std::string Row(TMainform& f, int row) {
    return Named_Child<QLineEdit>(f, "Edit_Drive" + std::to_string(row))->text().toStdString();
  }
  // The first run: the members picked from the menu as HD129: to HD131:, copied, the virtual
  // image written, the program closed.
  void First_Run() {
    Catalog({disks[0], disks[1], disks[2]});
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    f.show();
    Pick_Members(f);
    ASSERT_TRUE(Open_And_Copy(f, "before"));
    WriteRaidVim(dir / "raid.vim");
    f.FormDestroy();
  }

  test::ScratchDir dir;
  std::vector<uint8_t> image;
  std::string zeros, why;
  std::unique_ptr<test::LoopDevice> loops[4];  // over m1..m3 and other.img, when Loops()
  std::vector<std::string> disks;             // what the catalog names: m1..m3, then the other disk
};

TEST_P(PickedDiskWindow, AfterAnotherDiskCameInFrontTheRowsAndTheVirtualImageReadTheDisksPicked) {
  if (!why.empty()) GTEST_SKIP() << why;
  First_Run();
  // Started again with another disk in front: every row is offered its own disk under its new
  // number, and the copy is the array again.
  Catalog({disks[3], disks[0], disks[1], disks[2]});
  test::Reset_Copy_State();  // a new run of the program
  {
    ScriptedUi ui;
    ui.Answer(mrYes).Answer(mrYes).Answer(mrYes);
    TMainform f;
    f.FormCreate();
    f.show();
    EXPECT_EQ(Row(f, 1), "HD129:");
    ASSERT_TRUE(Open_And_Copy(f, "after"));
    for (int row = 1; row <= 3; ++row) {
      EXPECT_EQ(Row(f, row), "HD" + std::to_string(129 + row) + ":") << row;
      const test::UiCall& asked = ui.Calls()[static_cast<size_t>(row - 1)];
      EXPECT_NE(asked.Text.find("Member " + std::to_string(row) + " names HD" + std::to_string(128 + row)),
                std::string::npos) << asked.Text;
      EXPECT_NE(asked.Text.find("m" + std::to_string(row) + ".img"), std::string::npos) << asked.Text;
    }
    f.FormDestroy();
  }
  // The virtual image written in the first run reads its members, not the disk in front.
  {
    ScriptedUi ui;
    ui.Answer(mrYes).Answer(mrYes).Answer(mrYes);
    EXPECT_TRUE(Vim_Reads("raid.vim", image.size()) == image);
    EXPECT_EQ(ui.Calls().size(), 3u);
  }
}

// The XOR image made with the window's action from rows picked from the menu reads the disks
// picked, not the disks their numbers name after another disk came in front.
TEST_P(PickedDiskWindow, AnXorImageOfPickedRowsReadsTheDisksPickedAfterAnotherDiskCameInFront) {
  if (!why.empty()) GTEST_SKIP() << why;
  Catalog({disks[0], disks[1], disks[2]});
  {
    ScriptedUi ui;
    ui.Answer_Path(dir / "xor.vim");
    TMainform f;
    f.FormCreate();
    f.show();
    Pick_Members(f);
    Named_Child<QAction>(f, "Action_CreateXORVIM")->trigger();
    ASSERT_TRUE(std::filesystem::exists(dir / "xor.vim"));
    f.FormDestroy();
  }
  std::vector<uint8_t> expected = dir.Get("m1.img");
  for (const char* m : {"m2.img", "m3.img"}) {
    const std::vector<uint8_t> next = dir.Get(m);
    for (size_t i = 0; i < expected.size(); ++i) expected[i] ^= next[i];
  }
  Catalog({disks[3], disks[0], disks[1], disks[2]});
  test::Reset_Copy_State();  // a new run of the program
  ScriptedUi ui;
  ui.Answer(mrYes).Answer(mrYes).Answer(mrYes);
  EXPECT_TRUE(Vim_Reads("xor.vim", expected.size()) == expected);
  EXPECT_EQ(ui.Calls().size(), 3u);  // each disk's new number is said
}

// A row given an image file from the menu forgets the disk picked for it, so that a row naming
// that disk's number later (typed, or moved there) is not held to a disk no row picked.
TEST_P(PickedDiskWindow, ARowGivenAFileForgetsTheDiskPickedForIt) {
  if (!why.empty()) GTEST_SKIP() << why;
  Catalog({disks[0], disks[1], disks[2]});
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  f.show();
  Pick_Members(f);
  ASSERT_EQ(Member_Disk_Identity(3, "HD131:"), Bios_Disk_Identity(131));
  ui.Answer_Path(dir / "m3.img");
  Pick_Member(f, 3, "Select file (Image)");
  EXPECT_EQ(Row(f, 3), dir / "m3.img");
  EXPECT_EQ(Member_Disk_Identity(3, "HD131:"), "");
  EXPECT_EQ(Member_Disk_Identity(1, "HD131:"), "");
  f.FormDestroy();
}

TEST_P(PickedDiskWindow, ADiskPickedThatIsGoneIsSaidAndNothingIsReadInItsPlace) {
  if (!why.empty()) GTEST_SKIP() << why;
  First_Run();
  // The first member is gone and another disk has its number: the row says so and opens
  // nothing; the array is rebuilt from the others, never read from the disk in its place.
  Catalog({disks[3], disks[1], disks[2]});
  test::Reset_Copy_State();  // a new run of the program
  {
    ScriptedUi ui;
    ui.Answer(mrOk);   // that the disk of row 1 is not attached
    ui.Answer(mrYes);  // open the RAID without member 1
    TMainform f;
    f.FormCreate();
    f.show();
    Named_Child<QPushButton>(f, "Button_Open")->click();
    ASSERT_GE(ui.Calls().size(), 2u);
    EXPECT_NE(ui.Calls()[0].Text.find("Member 1 names HD129:"), std::string::npos) << ui.Calls()[0].Text;
    EXPECT_NE(ui.Calls()[0].Text.find("not attached"), std::string::npos) << ui.Calls()[0].Text;
    ASSERT_EQ(CurOpenCount, 2);
    EXPECT_EQ(CurDrives[1], nullptr);
    EXPECT_EQ(Row(f, 1), "HD129:");
    f.FormDestroy();
  }
  // The user types the row anew: it names whatever disk its number names now, asks nothing, and
  // that disk is the one remembered from then on.
  {
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    f.show();
    test::Type_Over(f, Named_Child<QLineEdit>(f, "Edit_Drive1"), "HD129:");
    Named_Child<QPushButton>(f, "Button_Open")->click();
    EXPECT_EQ(ui.Calls().size(), 0u);
    ASSERT_EQ(CurOpenCount, 3);
    EXPECT_EQ(Member_Disk_Identity(1, "HD129:"), Bios_Disk_Identity(129));
    f.FormDestroy();
  }
  {
    ScriptedUi ui;
    ui.Answer(mrOk);
    std::unique_ptr<TLowLevelDrive> vim;
    try {
      vim = Create_Drive("TScheduledDrive", TDriveId{dir / "raid.vim"}, nullptr);
    } catch (const std::exception&) {
    }
    EXPECT_FALSE(vim && vim->Is_Open() && vim->Total_Sectors() > 0);
    ASSERT_GE(ui.Calls().size(), 1u);
    EXPECT_NE(ui.Calls()[0].Text.find("m1.img"), std::string::npos) << ui.Calls()[0].Text;
  }
}

TEST_P(PickedDiskWindow, WhileTheProgramRunsADiskComingInFrontChangesNoDriveAndTheListsSayWhatEachDiskIs) {
  if (!why.empty()) GTEST_SKIP() << why;
  Catalog({disks[0], disks[1], disks[2]});
  const size_t held = Open_Device_Count();
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  f.show();
  Pick_Members(f);
  EXPECT_EQ(Open_Device_Count(), held) << "the lists hold no disk open: each can be detached";
  ASSERT_TRUE(Open_And_Copy(f, "before"));
  WriteRaidVim(dir / "raid.vim");
  TLowLevelDrive* listed = Global_Drive_List().Get_Drive_By_Desc("HD129:");
  ASSERT_NE(listed, nullptr);
  EXPECT_TRUE(test::Whole_Drive(*listed) == dir.Get("m1.img"));

  Catalog({disks[3], disks[0], disks[1], disks[2]});
  // The open members read their own disks.
  for (int row = 1; row <= 3; ++row) {
    EXPECT_TRUE(test::Whole_Drive(*CurDrives[row]) == dir.Get("m" + std::to_string(row) + ".img")) << row;
  }
  // A disk named by its number or its device is the disk so named now, not the drive once made
  // for its number; that one still reads its own disk.
  TLowLevelDrive* now = Global_Drive_List().Get_Drive_By_Desc("HD129:");
  ASSERT_NE(now, nullptr);
  EXPECT_TRUE(test::Whole_Drive(*now) == dir.Get("other.img"));
  EXPECT_TRUE(test::Whole_Drive(*listed) == dir.Get("m1.img"));
  if (Loops()) {
    EXPECT_TRUE(test::Whole_Drive(*Global_Drive_List().Get_Drive_By_Desc(disks[3])) == dir.Get("other.img"));
    EXPECT_TRUE(test::Whole_Drive(*Global_Drive_List().Get_Drive_By_Desc(disks[0])) == dir.Get("m1.img"));
  }
  // The member menu is made when opened: it lists the disk now in front, each line naming the
  // device and the file behind it.
  f.PopupMenu1Popup();  // the rows' buttons wait while the members are open
  QStringList lines;
  for (QAction* a : Named_Child<QMenu>(f, "PopupMenu1")->actions()) lines << a->text();
  Named_Child<QMenu>(f, "PopupMenu1")->hide();
  const auto line_of = [&](const std::string& start) {
    for (const QString& l : lines)
      if (l.startsWith(QString::fromStdString(start))) return l.toStdString();
    return std::string();
  };
  const auto words = [&](int k, const std::string& file) {
    return Loops() ? disks[k] + " over '" + (dir / file) + "'" : dir / file;
  };
  EXPECT_NE(line_of("HD129:").find(words(3, "other.img")), std::string::npos) << lines.join("\n").toStdString();
  EXPECT_NE(line_of("HD132:").find(words(2, "m3.img")), std::string::npos) << lines.join("\n").toStdString();
  // So is the imaging page's list of sources.
  QStringList sources;
  QTimer::singleShot(0, &f, [&] {
    Tf_creimg2* w = Tf_creimg2::Current();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < w->Combo_Source->count(); ++i) sources << w->Combo_Source->itemText(i);
    w->Button_Cancel->click();
  });
  Named_Child<QAction>(f, "Action_Image")->trigger();
  const auto source_of = [&](const std::string& name) {
    for (const QString& l : sources)
      if (l.contains(QString::fromStdString("(" + name + ")"))) return l.toStdString();
    return std::string();
  };
  EXPECT_NE(source_of("HD129:").find(words(3, "other.img")), std::string::npos) << sources.join("\n").toStdString();
  EXPECT_NE(source_of("HD132:").find(words(2, "m3.img")), std::string::npos) << sources.join("\n").toStdString();
  // The virtual image reads its members.
  ui.Answer(mrYes).Answer(mrYes).Answer(mrYes);
  EXPECT_TRUE(Vim_Reads("raid.vim", image.size()) == image);
  f.FormDestroy();
}

INSTANTIATE_TEST_SUITE_P(FilesAndLoops, PickedDiskWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "LoopDevices" : "Files"; });

}  // namespace
}  // namespace rq
