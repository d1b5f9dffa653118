// The main window over the members of a freshly made NTFS on a RAID-5 of five disks with one
// missing, as a technician opens them. A fresh file system holds data at few places, and two
// members of such an array agree wherever a row holds one block of data (its parity equals it):
// the places the identity check spreads over them meet those rows more often than the ones where
// one member holds data and the other zeros. They are two members all the same, and open without
// a word; one member given twice is still called so. The virtual image of the array, opened again
// as a member is, is as long as the array and reads as the disk.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <filesystem>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "drives/drivefactory.h"
#include "drives/vimage.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/main_window_user.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"
#include "support/whole_drive.h"

namespace rq {
namespace {

using test::ScriptedUi;
using test::Type_And_Leave;

constexpr int kMembers = 5, kBlock = 64, kMissing = 2;

class SparseMembersWindow : public ::testing::Test {
 protected:
  // One NTFS of 32 MiB, cut once for every test. Its members agree at more places than they
  // hold data on one side only among those spread over them.
  static void SetUpTestSuite() {
    dir_ = new test::ScratchDir;
    image_ = (*dir_ / "fs.img");
    ok_ = test::Make_Fs_Image(image_, 32, "ntfs", false) &&
          !test::Stripe({image_, *dir_ / "m", 5, kMembers, kBlock, 0, "forward", kMissing}).empty();
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(ok_) << "the NTFS fixture could not be made";
    test::Enter_Program_Environment(out_);
    Register_Scheduled_Drive_Kind();
    test::Use_File_As_Only_Disk(out_, "disk0.img");
  }
  void TearDown() override {
    test::Leave_Program_Environment();
    Reset_Vim_Source_Drives();
    Unregister_Drive_Kind("TScheduledDrive");
  }

  static std::string Member(int i) { return *dir_ / ("m" + std::to_string(i) + ".img"); }

  // Names Rows as the members of a RAID-5 and presses Open drives; the missing member's
  // question is answered Yes (open without it), then Then (if any) the next question.
  static void Open(TMainform& f, ScriptedUi& ui, const std::vector<std::string>& Rows, int Then = 0) {
    Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(0);
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), std::to_string(Rows.size()));
    for (size_t i = 0; i < Rows.size(); ++i)
      Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive" + std::to_string(i + 1)), Rows[i]);
    ui.Answer(mrYes);
    if (Then) ui.Answer(Then);
    Named_Child<QPushButton>(f, "Button_Open")->click();
  }

  static test::ScratchDir* dir_;
  static std::string image_;
  static bool ok_;
  test::ScratchDir out_;
};
test::ScratchDir* SparseMembersWindow::dir_ = nullptr;
std::string SparseMembersWindow::image_;
bool SparseMembersWindow::ok_ = false;

// The members as cut open with only the question about the missing one (members 1 and 5 were
// called identical); member 1 given again in row 4 under another path (a copy stands for a second mount of its folder) gets the
// "identical" box, and Cancel there opens nothing.
TEST_F(SparseMembersWindow, OnlyOneMemberGivenTwiceIsCalledIdentical) {
  const std::string again = out_.Put("m1.img", dir_->Get("m1.img"));
  struct Case {
    const char* what;
    std::vector<std::string> rows;
    std::string box;  // the title of the "identical" box; empty: none
  };
  const Case cases[] = {
      {"the members as cut", {Member(1), Member(2), Member(3), Member(4), Member(5)}, ""},
      {"member 1 given twice", {Member(1), Member(2), Member(3), again, Member(5)}, "Drives 1 and 4 are identical!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    Open(f, ui, c.rows, c.box.empty() ? 0 : mrCancel);
    ASSERT_EQ(ui.Calls().size(), c.box.empty() ? 1u : 2u);
    EXPECT_NE(ui.Calls()[0].Text.find("Open the RAID without member 2?"), std::string::npos) << ui.Calls()[0].Text;
    if (c.box.empty()) {
      EXPECT_EQ(CurOpenCount, kMembers - 1);
    } else {
      EXPECT_EQ(ui.Calls()[1].Caption, "Error");
      EXPECT_EQ(ui.Calls()[1].Title, c.box);
      EXPECT_EQ(CurOpenCount, 0);
    }
    f.FormDestroy();
  }
}

// The virtual image written from the window's Virtual Image page, opened as a member is, has the
// array's sectors, as many as the copy, and reads as the disk the array was cut from.
TEST_F(SparseMembersWindow, TheVirtualImageOpensWithTheArraysLength) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  Open(f, ui, {Member(1), Member(2), Member(3), Member(4), Member(5)});
  ASSERT_EQ(CurOpenCount, kMembers - 1);
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), std::to_string(kBlock));
  Named_Child<QComboBox>(f, "CB_ParityRotation")->setCurrentIndex(0);  // forward
  f.CB_ParityRotationExit(Named_Child<QComboBox>(f, "CB_ParityRotation"));
  f.ActionList1Update();
  const std::vector<uint8_t> disk = dir_->Get("fs.img");
  const int64_t sectors = static_cast<int64_t>(disk.size() / 512);
  ASSERT_EQ(Raid_Data_Sectors(), sectors);
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationVImage"), out_ / "raid.vim");
  ui.Answer(mrOk);  // "VIM file created", not viewed
  Named_Child<QPushButton>(f, "Button_Copy")->click();
  ASSERT_EQ(ui.Calls().back().Caption, "VIM file created");
  f.FormDestroy();
  std::unique_ptr<TLowLevelDrive> vim = Open_Member_Drive(out_ / "raid.vim");
  ASSERT_NE(vim, nullptr);
  EXPECT_EQ(vim->Total_Sectors(), sectors);
  EXPECT_TRUE(test::Whole_Drive(*vim) == disk);
}

}  // namespace
}  // namespace rq
