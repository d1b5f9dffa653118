// The whole program as a technician uses it, offscreen, with scripted answers: a real file
// system cut into RAID-5 members with metadata before the data, one member gone and the files
// renamed; the six steps from Define to View; copies to an image, to a virtual image and to a
// disk (a plain file standing in for the machine's first disk); then a restart on the same
// settings. Every test runs under the test watchdog, so a question nobody answers cannot hang.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QToolButton>
#include <atomic>
#include <cstdio>
#include <filesystem>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "drives/lldrive.h"
#include "drives/vimage.h"
#include "foundation/Subs.h"
#include "foundation/logmsg.h"
#include "shell/copy_fixture.h"
#include "shell/expertmode.h"
#include "shell/main.h"
#include "shell/named.h"
#include "support/program_env.h"
#include "support/main_window_user.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"
#include "support/whole_drive.h"

namespace rq {
namespace {

using test::ScratchDir;
using test::ScriptedUi;
using test::Pick_Member;
using test::Type_And_Leave;

constexpr int64_t kStart = 2048;  // member sector where the array's data begins
constexpr int kBlock = 16;

class Workflow : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Enter_Program_Environment(dir_);
    Reset_Expert_Mode();
    Register_Scheduled_Drive_Kind();
    Make_Members();
    // The machine's first disk is a plain file of zeros with room for the array after 2048.
    disk_ = test::Use_File_As_Only_Disk(dir_, "disk0.img", (kStart + 4) * 512 + image_.size());
  }
  void TearDown() override { test::Leave_Program_Environment(); }

  // A 4 MiB ext4 disk cut into 3 RAID-5 members (backward rotation, data from sector 2048 with a
  // superblock and bitmap before it); member 2 is lost and the other two carry names that say
  // nothing about their order.
  void Make_Members() {
    const std::string img = dir_ / "fs.img";
    ASSERT_EQ(test::Run_Quietly("bash '" + test::Fixtures() + "/mkfs-image.sh' '" + img + "' 4 ext4"), 0);
    test::StripeArgs a{img, dir_ / "cut", 5, 3, kBlock, kStart, "backward", 2};
    ASSERT_EQ(test::Run_Quietly(test::Stripe_Command(a) + " --metadata"), 0);
    std::filesystem::rename(dir_ / "cut1.img", dir_ / "zeta.img");
    std::filesystem::rename(dir_ / "cut3.img", dir_ / "alpha.img");
    ASSERT_FALSE(std::filesystem::exists(dir_ / "cut2.img"));
    first_ = dir_ / "zeta.img";
    third_ = dir_ / "alpha.img";
    image_ = dir_.Get("fs.img");
    ASSERT_EQ(image_.size(), 4u << 20);
  }

  // The user picks a list item and leaves the list.
  static void Choose(TMainform& f, QComboBox* box, int index) {
    box->setCurrentIndex(index);
    emit box->activated(index);
    f.CB_ParityRotationExit(box);
  }
  // The same with "Select file (Image)"; the picker answers.
  static void Pick_Member_File(TMainform& f, ScriptedUi& ui, int row, const std::string& file) {
    ui.Answer_Path(file);
    Pick_Member(f, row, "Select file (Image)");
  }

  // Steps 1 to 4: Define, List, Open, and the parameters typed in. The members are the image
  // files, or the disks that Members_As_Disks named.
  void Define_List_Open(TMainform& f, ScriptedUi& ui, bool disks = false) {
    Choose(f, Named_Child<QComboBox>(f, "CB_RaidType"), 0);
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), "3");
    if (disks) {
      Pick_Member(f, 1, "HD130:");
      Pick_Member(f, 3, "HD129:");
    } else {
      Pick_Member_File(f, ui, 1, first_);
      Pick_Member_File(f, ui, 3, third_);
    }
    // A disk picked from the menu goes in by its descriptor, which is no user's change of a name.
    EXPECT_EQ(f.DrivesChanged, !disks);
    Named_Child<QPushButton>(f, "Button_Open")->click();
    ASSERT_EQ(CurOpenCount, 2);
    EXPECT_EQ(f.CurrentStep, 4);
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_RaidStart"), std::to_string(kStart));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), std::to_string(kBlock));
    Choose(f, Named_Child<QComboBox>(f, "CB_ParityRotation"), 1);  // backward
    f.ActionList1Update();
    EXPECT_EQ(Raid_Data_Sectors(), static_cast<int64_t>(image_.size() / 512));
    ASSERT_TRUE(Named_Child<QPushButton>(f, "Button_Copy")->isEnabled())
        << Named_Child<QLabel>(f, "Label_CopyReason")->text().toStdString();
  }

  // The image or virtual image, opened again as the program opens members, is as long as the
  // original disk and reads as it. A virtual image's stripe cycle spans several rows, and whole
  // rounds of it reached past the array's end.
  void Expect_Reads_As_Image(const std::string& name) const {
    std::unique_ptr<TLowLevelDrive> d = Open_Member_Drive(name);
    ASSERT_NE(d, nullptr);
    const int64_t sectors = static_cast<int64_t>(image_.size() / 512);
    ASSERT_EQ(d->Total_Sectors(), sectors);
    EXPECT_TRUE(test::Whole_Drive(*d) == image_);
  }

  std::vector<uint8_t> Disk_Bytes(int64_t from, size_t count) const {
    const std::vector<uint8_t> all = dir_.Get("disk0.img");
    return std::vector<uint8_t>(all.begin() + from * 512, all.begin() + from * 512 + static_cast<int64_t>(count));
  }

  ScratchDir dir_;
  std::string first_, third_, disk_;
  std::vector<uint8_t> image_;
};

TEST_F(Workflow, FromDefineToViewAndBackAfterARestart) {
  {
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    f.show();
    Define_List_Open(f, ui);

    // Copy to an image file: byte for byte the original disk.
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir_ / "copy");
    Named_Child<QPushButton>(f, "Button_Copy")->click();
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
    EXPECT_EQ(f.CurrentStep, 6);
    EXPECT_TRUE(dir_.Get("copy.img") == image_);

    // Copy to a virtual image: opened again as a drive, it reads as the original disk.
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationVImage"), dir_ / "raid");
    ui.Answer(mrOk);  // "VIM file created", not viewed
    Named_Child<QPushButton>(f, "Button_Copy")->click();
    ASSERT_EQ(ui.Calls().back().Caption, "VIM file created");
    Expect_Reads_As_Image(dir_ / "raid.vim");

    // Copy to the disk at offset 2048, after the CAUTION question.
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_PhysicalDisk"));
    ASSERT_GE(Named_Child<QComboBox>(f, "CB_DestinationDisk")->count(), 1);
    EXPECT_TRUE(Named_Child<QComboBox>(f, "CB_DestinationDisk")->itemText(0).startsWith("HD128:"));
    Named_Child<QComboBox>(f, "CB_DestinationDisk")->setCurrentIndex(0);
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_TargetOffset"), std::to_string(kStart));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_TargetSkip"), "0");
    ui.Answer(mrOk);
    Named_Child<QPushButton>(f, "Button_Copy")->click();
    EXPECT_NE(ui.Calls().back().Text.find("CAUTION"), std::string::npos);
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
    EXPECT_TRUE(Disk_Bytes(kStart, image_.size()) == image_);
    EXPECT_EQ(Disk_Bytes(0, kStart * 512), std::vector<uint8_t>(kStart * 512, 0)) << "nothing before the offset";
    EXPECT_EQ(Disk_Bytes(kStart + 8192, 4 * 512), std::vector<uint8_t>(4 * 512, 0)) << "nothing after the array";

    // Step 6: View is the lit step.
    f.ActionList1Update();
    EXPECT_EQ(f.CurrentStep, 6);
    f.close();
    f.FormDestroy();
    EXPECT_EQ(CurOpenCount, 0);
  }
  // The evidence is as it was.
  EXPECT_FALSE(std::filesystem::exists(dir_ / "cut2.img"));

  // A restart on the same settings: every value comes back.
  test::Reset_Copy_State();
  ScriptedUi ui;
  TMainform g;
  g.FormCreate();
  g.FormShow();
  EXPECT_EQ(Named_Child<QComboBox>(g, "CB_RaidType")->currentIndex(), 0);
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_NoDrives")->text(), "3");
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_Drive1")->text().toStdString(), first_);
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_Drive2")->text(), "");
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_Drive3")->text().toStdString(), third_);
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_RaidStart")->text(), "2048");
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_BlockSize")->text(), "16");
  EXPECT_EQ(Named_Child<QComboBox>(g, "CB_ParityRotation")->currentIndex(), 1);
  EXPECT_EQ(Named_Child<QTabWidget>(g, "PC_Destination")->currentWidget(), Named_Child<QWidget>(g, "TS_PhysicalDisk"));
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_DestinationFile")->text().toStdString(), dir_ / "copy.img");
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_DestinationVImage")->text().toStdString(), dir_ / "raid.vim");
  EXPECT_TRUE(Named_Child<QComboBox>(g, "CB_DestinationDisk")->currentText().startsWith("HD128:"));
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_TargetOffset")->text(), "2048");
  EXPECT_EQ(Named_Child<QLineEdit>(g, "Edit_TargetSkip")->text(), "0");
  EXPECT_EQ(CurRaidStart, kStart);
  EXPECT_EQ(CurBlockSize, kBlock);
  EXPECT_EQ(CurRotation, rot_backward);
  EXPECT_EQ(CurTargetOffset, kStart);
  EXPECT_EQ(g.CurrentStep, 1);
  // The same members open again straight away.
  Named_Child<QPushButton>(g, "Button_Open")->click();
  EXPECT_EQ(CurOpenCount, 2);
  EXPECT_EQ(g.CurrentStep, 4);
  g.FormDestroy();
}

// Members that are disks: the machine's second and third disks are the member images (in
// another order than the array's), beside the first disk the copies may write. No copy asks
// anything but what a copy from the member files would.
TEST_F(Workflow, DiskMembersCopyToEveryKindOfImage) {
  setenv("RAIDQ_DEVICE_MAP", ("PHYSICALDRIVE0=" + disk_ + ";PHYSICALDRIVE1=" + third_ + ";PHYSICALDRIVE2=" + first_).c_str(), 1);
  // Segments of 1.5 MiB: the 4 MiB image ends in a short one, so opening it asks for no follower.
  Set_Image_Fragment_Size(3 << 19);
  const std::vector<uint8_t> first = dir_.Get("zeta.img"), third = dir_.Get("alpha.img");
  ScriptedUi ui;  // any question not answered here fails the test
  TMainform f;
  f.FormCreate();
  f.show();
  Define_List_Open(f, ui, /*disks=*/true);
  ASSERT_STREQ(CurDrives[1]->ClassName(), "TBiosDrive");
  ASSERT_STREQ(CurDrives[3]->ClassName(), "TBiosDrive");
  struct Case {
    const char* name;
    bool multi, compressed, verify, vim;
    int64_t files;  // the files the image is made of
  };
  const Case cases[] = {
      {"raw.img", false, false, false, false, 1},  {"seg.img", true, false, false, false, 3},
      {"squeezed.imc", false, true, false, false, 1}, {"lz4.imz", false, false, false, false, 1},
      {"verified.img", false, false, true, false, 1}, {"raid.vim", false, false, false, true, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t asked = ui.Calls().size();
    Named_Child<QTabWidget>(f, "PC_Destination")
        ->setCurrentWidget(Named_Child<QWidget>(f, c.vim ? "TS_VirtualImage" : "TS_Image"));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, c.vim ? "Edit_DestinationVImage" : "Edit_DestinationFile"),
                   dir_ / c.name);
    Named_Child<QCheckBox>(f, "CB_Multifile")->setChecked(c.multi);
    Named_Child<QCheckBox>(f, "CB_Compressed")->setChecked(c.compressed);
    Named_Child<QCheckBox>(f, "CB_Verify")->setChecked(c.verify);
    if (c.vim) ui.Answer(mrOk);  // "VIM file created", not viewed
    // Member 2 is lost, so parity checks no sector: each is logged, and at the log's limit the
    // one question is whether to stop logging.
    if (c.verify) ui.Answer(mrYes);
    Named_Child<QPushButton>(f, "Button_Copy")->click();
    ASSERT_EQ(ui.Calls().size(), asked + (c.vim || c.verify ? 1 : 0));
    if (c.verify) {
      EXPECT_EQ(ui.Calls().back().Text, "1000 messages have been logged. Turn off logging?");
    }
    if (c.vim) {
      EXPECT_EQ(ui.Calls().back().Caption, "VIM file created");
    } else {
      EXPECT_EQ(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
    }
    int64_t files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir_.Path()))
      files += e.path().filename().string().rfind(std::filesystem::path(c.name).stem().string() + ".", 0) == 0;
    EXPECT_EQ(files, c.files);
    Expect_Reads_As_Image(dir_ / c.name);
  }
  f.FormDestroy();
  EXPECT_EQ(dir_.Get("zeta.img"), first) << "the disks are read, never written";
  EXPECT_EQ(dir_.Get("alpha.img"), third);
  Reset_Image_Drive_Globals();
}

TEST_F(Workflow, CancelledQuestionsWriteNothing) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  f.show();
  // A cancelled picker leaves the row alone.
  Named_Child<QToolButton>(f, "SpeedButton_Drive1")->click();
  ui.Answer_Path(std::nullopt);
  Named_Child<QMenu>(f, "PopupMenu1")->actions().back()->trigger();
  Named_Child<QMenu>(f, "PopupMenu1")->hide();
  EXPECT_EQ(Named_Child<QLineEdit>(f, "Edit_Drive1")->text(), "");
  Define_List_Open(f, ui);

  // The disk: Cancel at the CAUTION question leaves every byte of it as it was.
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_PhysicalDisk"));
  Named_Child<QComboBox>(f, "CB_DestinationDisk")->setCurrentIndex(0);
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_TargetOffset"), std::to_string(kStart));
  ui.Answer(mrCancel);
  Named_Child<QPushButton>(f, "Button_Copy")->click();
  EXPECT_NE(ui.Calls().back().Text.find("CAUTION"), std::string::npos);
  EXPECT_NE(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
  EXPECT_EQ(f.CurrentStep, 4);
  EXPECT_EQ(dir_.Get("disk0.img"), std::vector<uint8_t>((kStart + 4) * 512 + image_.size(), 0));

  // An image file that exists: No at the overwrite question keeps it.
  const std::string kept = dir_.Put("kept.img", std::vector<uint8_t>(512, 0x5A));
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), kept);
  ui.Answer(mrNo);
  Named_Child<QPushButton>(f, "Button_Copy")->click();
  EXPECT_NE(ui.Calls().back().Text.find("overwrite"), std::string::npos);
  EXPECT_EQ(dir_.Get("kept.img"), std::vector<uint8_t>(512, 0x5A));
  EXPECT_EQ(f.CurrentStep, 4);

  // The virtual image: No at the overwrite question keeps the file too.
  const std::string vim = dir_.Put("old.vim", std::vector<uint8_t>{'o', 'l', 'd'});
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_VirtualImage"));
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationVImage"), vim);
  ui.Answer(mrNo);
  Named_Child<QPushButton>(f, "Button_Copy")->click();
  EXPECT_EQ(dir_.Get("old.vim"), (std::vector<uint8_t>{'o', 'l', 'd'}));
  EXPECT_EQ(f.CurrentStep, 4);
  f.FormDestroy();
}

}  // namespace
}  // namespace rq
