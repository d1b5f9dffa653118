// The disk a member row stands for goes with the row's name wherever the program moves names:
// rows picked from the member menu out of order and put in order by the wizard's Finish read the
// disks picked after the program is started again with the disks renumbered; a row the user types
// names the disk its number names then, whatever another row or an earlier case picked. The disks
// are the catalog RAIDQ_DEVICE_MAP names: read-only loop devices over the member files where they
// can be made (they need root), else the files themselves, which go through the same checks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "drives/biosdrive.h"
#include "foundation/Subs.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/u_chkorder_form.h"
#include "support/loop_device.h"
#include "support/mostly_empty.h"
#include "support/main_window_user.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::Disk_Names;
using test::Pick_Member;
using test::Pick_Rows;
using test::ScriptedUi;
using test::Type_And_Leave;

// A user who answers Yes to every question, as a technician in a hurry does (or one answer to
// every question).
class YesUi : public ScriptedUi {
 public:
  explicit YesUi(int Answer = mrYes) : answer(Answer) {}
  int Message_Dlg(const MessageDlgRequest& r) override {
    asked.push_back(r.Msg);
    return answer;
  }
  int Task_Dlg(TaskDlgRequest& r) override {
    asked.push_back(r.Title + " " + r.Text);
    return answer;
  }
  int answer;
  std::vector<std::string> asked;
};

// The disks picked for rows 1 to 4 in the first run of a RAID-5 of four: m3, m1, m4, m2.
constexpr int kPickedBios[] = {132, 130, 133, 131};

class RowsWindow : public ::testing::Test {
 protected:
  void SetUp() override { test::Enter_Program_Environment(dir); }
  void TearDown() override { test::Leave_Program_Environment(); }
  bool Loops() const { return loops_; }

  // The disks over Files: loop devices where Loops() and they can be made (else why says why
  // not), else the files.
  std::vector<std::string> Attach(const std::vector<std::string>& Files) {
    std::vector<std::string> disks = Files;
    if (!Loops()) return disks;
    for (size_t i = 0; i < Files.size(); ++i) {
      loops.push_back(std::make_unique<test::LoopDevice>(Files[i]));
      if (loops.back()->Path.empty()) why = loops.back()->Why;
      disks[i] = loops.back()->Path;
    }
    return disks;
  }
  // The catalog: a file of zeros as the first disk (HD128:), then Disks in order (HD129: on).
  void Catalog(const std::vector<std::string>& Disks) {
    std::string map = "PHYSICALDRIVE0=" + dir.Put("disk0.img", std::vector<uint8_t>(64 * 512, 0));
    for (size_t i = 0; i < Disks.size(); ++i) map += ";PHYSICALDRIVE" + std::to_string(i + 1) + "=" + Disks[i];
    setenv("RAIDQ_DEVICE_MAP", map.c_str(), 1);
  }
  // The user chooses a RAID-0 of two members.
  static void Stripe_Of_Two(TMainform& f) {
    Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(1);
    f.CB_RaidTypeChange();
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), "2");
  }
  // The first run of a RAID-5 of four whose members are HD130: to HD133:: picked from the menu in
  // the order m3, m1, m4, m2, opened, and put in order by the wizard's search with its defaults
  // and Finish.
  void Pick_Out_Of_Order_And_Finish() {
    ScriptedUi ui;
    ui.Set_Strict(false);
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), "4");
    for (int row = 1; row <= 4; ++row) Pick_Member(f, row, "HD" + std::to_string(kPickedBios[row - 1]) + ":");
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(CurOpenCount, 4);
    f.ActionList1Update();
    std::string log;
    QTimer::singleShot(0, [&] {
      auto* w = qobject_cast<Tf_chkorder_form*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      w->Button_Right->click();  // the pre-test
      w->Button_Right->click();  // the search
      log = w->Wizard.Log_Html();
      w->Button_Right->click();  // Finish
    });
    Named_Child<QPushButton>(f, "Button_Analyze")->click();
    ASSERT_EQ(f.CurrentStep, 5) << log;
    for (int row = 1; row <= 4; ++row) ASSERT_EQ(Row(f, row), "HD" + std::to_string(129 + row) + ":") << log;
    f.FormDestroy();
  }
  // After a start that gave each member the number of the one before it: each row names its
  // member's number of now, and the question that offered it named the member's file.
  void Expect_Each_Row_Offered_Its_Member(TMainform& f, const std::vector<std::string>& asked) {
    for (int row = 1; row <= 4; ++row) {
      EXPECT_EQ(Row(f, row), "HD" + std::to_string(128 + row) + ":") << row;
      ASSERT_GE(asked.size(), static_cast<size_t>(row));
      EXPECT_NE(asked[static_cast<size_t>(row - 1)].find("m" + std::to_string(row) + ".img"), std::string::npos)
          << asked[static_cast<size_t>(row - 1)];
    }
  }
  // The window's Copy into an image file "out.img" makes one, "Ready!", byte for byte the array.
  void Expect_Copy_Is_The_Array(TMainform& f) {
    const std::string said = Copy_To_Image(f, dir / "out");
    const bool written = std::filesystem::exists(dir / "out.img");
    if (written) {
      EXPECT_EQ(said, "Ready!");
      // The array ends with the stripes that the file system's last sectors began: zeros.
      std::vector<uint8_t> out = dir.Get("out.img");
      const std::vector<uint8_t> fs = dir.Get("fs.img");
      ASSERT_GE(out.size(), fs.size());
      EXPECT_TRUE(std::all_of(out.begin() + static_cast<std::ptrdiff_t>(fs.size()), out.end(), [](uint8_t b) { return b == 0; }));
      out.resize(fs.size());
      EXPECT_TRUE(out == fs) << "an image was written that is not the array";
    }
    EXPECT_TRUE(written) << "the members are all there: the copy should have been made";
  }
  std::string Row(TMainform& f, int row) {
    return Named_Child<QLineEdit>(f, "Edit_Drive" + std::to_string(row))->text().toStdString();
  }
  // A file of Bytes bytes that is no member: every byte from its own pattern.
  std::string Other_Disk(const std::string& Name, size_t Bytes, uint8_t Seed) {
    std::vector<uint8_t> v(Bytes);
    for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<uint8_t>(i * 13 + Seed);
    return dir.Put(Name, v);
  }

  // The user copies the open array into the image file Out (".img" added) and reads the words
  // the window ends with.
  std::string Copy_To_Image(TMainform& f, const std::string& Out) {
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), Out);
    f.ActionList1Update();
    f.Action_CopyExecute();
    return Named_Child<QLabel>(f, "Label_Sector")->text().toStdString();
  }
  // Whether a question asked starts with Title, and every question asked for the failure message.
  static bool Asked(const YesUi& ui, const std::string& Title) {
    return std::any_of(ui.asked.begin(), ui.asked.end(), [&](const std::string& q) { return q.rfind(Title, 0) == 0; });
  }
  static std::string All_Asked(const YesUi& ui) {
    std::string all;
    for (const std::string& q : ui.asked) all += "[" + q + "]\n";
    return all;
  }

  // A RAID-5 of four members cut from an ext4 image ("fs.img"), 64-sector blocks from sector
  // 2048, attached as disks (disks) behind another disk of their size (front) and before one
  // more (after).
  void Make_Four_Members() {
    const std::string image = dir / "fs.img";
    ASSERT_EQ(test::Run_Quietly("bash " + test::Fixtures() + "/mkfs-image.sh " + image + " 16 ext4 full"), 0);
    const test::StripeArgs cut{image, dir / "m", 5, 4, 64, 2048, "backward", 0, true};
    const std::vector<std::string> members = test::Stripe(cut);
    ASSERT_EQ(members.size(), 4u) << test::Stripe_Command(cut);
    const size_t bytes = std::filesystem::file_size(members[0]);
    front = Attach({Other_Disk("front.img", bytes, 1)});
    disks = Attach(members);
    after = Attach({Other_Disk("after.img", bytes, 7)});
  }

  test::ScratchDir dir;
  std::vector<std::unique_ptr<test::LoopDevice>> loops;
  std::string why;
  std::vector<std::string> front, disks, after;  // Make_Four_Members' disks
  bool loops_ = true;  // the disks are loop devices
};

// The same with the disks as loop devices (LoopDevices) or as the files (Files).
class MovedRowsWindow : public RowsWindow, public ::testing::WithParamInterface<bool> {
 protected:
  void SetUp() override {
    loops_ = GetParam();
    RowsWindow::SetUp();
  }
};

// A RAID-5 of four members, picked from the menu behind another disk in the order m3, m1, m4, m2;
// the wizard's search with its defaults and Finish put them in order. Started again with the disk
// in front detached and another disk of the members' size attached after them, every number
// names another disk: opening the rows and copying the array with every question answered Yes
// gives the array byte for byte, or writes nothing.
TEST_P(MovedRowsWindow, RowsPutInOrderByTheWizardReadTheDisksPickedAfterTheNumbersMoved) {
  Make_Four_Members();
  if (HasFatalFailure()) return;
  if (!why.empty()) GTEST_SKIP() << why;

  // The first run: HD129: is the disk in front, the members HD130: to HD133:.
  Catalog({front[0], disks[0], disks[1], disks[2], disks[3]});
  Pick_Out_Of_Order_And_Finish();
  if (HasFatalFailure()) return;

  // Started again: the disk in front is gone, so each member has the number of the one before it,
  // and HD133: names the disk attached after them.
  Catalog({disks[0], disks[1], disks[2], disks[3], after[0]});
  test::Reset_Copy_State();
  YesUi ui;
  TMainform f;
  f.FormCreate();
  f.FormShow();
  f.Action_OpenDrivesExecute();
  ASSERT_EQ(CurOpenCount, 4);
  Expect_Each_Row_Offered_Its_Member(f, ui.asked);
  Expect_Copy_Is_The_Array(f);
  f.FormDestroy();
}

// The version before kept each row's disk in the record of the row it was picked in while the
// wizard's Finish moved the names, and found a name's disk in another row's record. Its settings,
// read once in that form after a start that moved every number: Yes to every question gives the
// array byte for byte and stores each row's disk under its name; No to every question reads
// nothing, and nothing is written.
TEST_P(MovedRowsWindow, SettingsOfTheVersionBeforeReadTheDisksPickedAfterTheNumbersMoved) {
  Make_Four_Members();
  if (HasFatalFailure()) return;
  if (!why.empty()) GTEST_SKIP() << why;
  Catalog({front[0], disks[0], disks[1], disks[2], disks[3]});
  Pick_Out_Of_Order_And_Finish();
  if (HasFatalFailure()) return;
  // The records as the version before left them: each in the row its disk was picked in (m3, m1,
  // m4, m2 as HD132: HD130: HD133: HD131:), the names in order.
  for (int row = 1; row <= 4; ++row) {
    const int picked = kPickedBios[row - 1];
    Remember_Member_Disk(row, "HD" + std::to_string(picked) + ":", Bios_Disk_Identity(picked));
  }
  Reg_Write_Str(HKEY_LOCAL_MACHINE, "Software\\Velmora Software\\Raid\\Member disks", "Form", "");
  const std::vector<uint8_t> settings = dir.Get("settings.ini");

  Catalog({disks[0], disks[1], disks[2], disks[3], after[0]});
  for (const int answer : {mrYes, mrNo}) {
    SCOPED_TRACE(answer == mrYes ? "Yes" : "No");
    dir.Put("settings.ini", settings);
    std::filesystem::remove(dir / "out.img");
    test::Reset_Copy_State();
    YesUi ui(answer);
    TMainform f;
    f.FormCreate();
    f.FormShow();
    f.Action_OpenDrivesExecute();
    if (answer == mrYes) {
      ASSERT_EQ(CurOpenCount, 4);
      Expect_Each_Row_Offered_Its_Member(f, ui.asked);
      for (int row = 1; row <= 4; ++row)
        EXPECT_EQ(Member_Disk_Identity(row, Row(f, row)), Bios_Disk_Identity(128 + row)) << row;
      Expect_Copy_Is_The_Array(f);
    } else {
      EXPECT_EQ(CurOpenCount, 0);
      for (int row = 1; row <= 4; ++row) {
        ASSERT_GE(ui.asked.size(), static_cast<size_t>(row));
        EXPECT_NE(ui.asked[static_cast<size_t>(row - 1)].find("m" + std::to_string(row) + ".img"), std::string::npos)
            << ui.asked[static_cast<size_t>(row - 1)];
      }
      Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
      Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir / "out");
      f.ActionList1Update();
      f.Action_CopyExecute();
      EXPECT_FALSE(std::filesystem::exists(dir / "out.img"));
      EXPECT_NE(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
    }
    f.FormDestroy();
  }
}

// Case 1: three rows picked from the menu. Case 2, after a start with the disks renumbered: two
// members, the second typed as the number its disk has now, which case 1 picked another disk
// under for another row. The typed row opens the disk its number names, asks nothing about case
// 1's disk, and that disk is remembered for it from then on.
TEST_P(MovedRowsWindow, ATypedRowOpensTheDiskItsNumberNamesWhateverAnEarlierCasePicked) {
  std::vector<std::string> files;
  for (int k = 1; k <= 3; ++k) files.push_back(Other_Disk("c1m" + std::to_string(k) + ".img", 64 * 1024, uint8_t(k)));
  for (int k = 1; k <= 2; ++k) files.push_back(Other_Disk("c2m" + std::to_string(k) + ".img", 64 * 1024, uint8_t(10 + k)));
  const std::vector<std::string> disks = Attach(files);
  if (!why.empty()) GTEST_SKIP() << why;
  Catalog({disks[0], disks[1], disks[2]});
  {
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Pick_Rows(f, Disk_Names(129, 3));
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(CurOpenCount, 3);
    f.FormDestroy();
  }
  // Case 2: case 1's third disk is HD130: now, and HD131: is case 2's second disk.
  Catalog({disks[3], disks[2], disks[4], disks[0]});
  test::Reset_Copy_State();
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  f.FormShow();
  Stripe_Of_Two(f);
  Pick_Member(f, 1, "HD129:");
  test::Type_Over(f, Named_Child<QLineEdit>(f, "Edit_Drive2"), "HD131:");
  f.Action_OpenDrivesExecute();
  EXPECT_EQ(ui.Calls().size(), 0u) << (ui.Calls().empty() ? "" : ui.Calls()[0].Text);
  ASSERT_EQ(CurOpenCount, 2);
  EXPECT_EQ(Row(f, 2), "HD131:");
  EXPECT_EQ(static_cast<const TBiosDrive*>(CurDrives[2])->Identity, Bios_Disk_Identity(131));
  EXPECT_EQ(Member_Disk_Identity(2, "HD131:"), Bios_Disk_Identity(131));
  f.FormDestroy();
}

// Rows picked from the menu whose numbers moved at the next start, read where the user said so:
// what is said of them afterwards (the warning that one member is shorter) names each disk as its
// row shows it now, not by another number of the same disk nor by the number the row had.
TEST_P(MovedRowsWindow, TheShortMemberWarningNamesTheDiskAsItsRowDoes) {
  const std::vector<std::string> disks =
      Attach({Other_Disk("short.img", 40 * 1024, 1), Other_Disk("long.img", 64 * 1024, 2)});
  if (!why.empty()) GTEST_SKIP() << why;
  Catalog({Other_Disk("front.img", 64 * 1024, 3), disks[0], disks[1]});
  {
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Stripe_Of_Two(f);
    Pick_Member(f, 1, "HD130:");
    Pick_Member(f, 2, "HD131:");
    f.FormDestroy();
  }
  Catalog({disks[0], disks[1]});
  test::Reset_Copy_State();
  ScriptedUi ui;
  ui.Answer(mrYes).Answer(mrYes).Answer(mrCancel);
  TMainform f;
  f.FormCreate();
  f.FormShow();
  f.Action_OpenDrivesExecute();
  ASSERT_EQ(ui.Calls().size(), 3u);
  EXPECT_EQ(Row(f, 1), "HD129:");
  EXPECT_NE(ui.Calls()[2].Text.find("Member 1 (HD129:) is shorter than the others"), std::string::npos)
      << ui.Calls()[2].Text;
  f.FormDestroy();
}

// Three rows picked from the menu; started again with a disk attached in front, so that every
// number names the disk after the one it named; row 3 picked by mistake as the disk row 2 stands
// for. Row 2 reads its disk under its new number and row 3 the same disk: whatever their names,
// they are called identical before anything is read of them, and with every question answered
// Yes nothing passes for the array, of which one member was never read.
TEST_P(MovedRowsWindow, ARowPickedAsAnotherRowsDiskAfterTheNumbersMovedIsCalledIdentical) {
  std::vector<std::string> files;
  for (int k = 1; k <= 3; ++k) files.push_back(Other_Disk("m" + std::to_string(k) + ".img", 64 * 1024, uint8_t(20 * k)));
  const std::vector<std::string> front = Attach({Other_Disk("front.img", 64 * 1024, 5)});
  const std::vector<std::string> disks = Attach(files);
  if (!why.empty()) GTEST_SKIP() << why;
  Catalog(disks);
  {
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Pick_Rows(f, Disk_Names(129, 3));
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(CurOpenCount, 3);
    f.FormDestroy();
  }
  Catalog({front[0], disks[0], disks[1], disks[2]});
  test::Reset_Copy_State();
  YesUi ui;
  TMainform f;
  f.FormCreate();
  f.FormShow();
  Pick_Member(f, 3, "HD131:");  // m2 now, the disk row 2 stands for
  f.Action_OpenDrivesExecute();
  EXPECT_TRUE(Asked(ui, "Drives 2 and 3 are identical!")) << All_Asked(ui);
  EXPECT_NE(Copy_To_Image(f, dir / "out"), "Ready!") << All_Asked(ui);
  f.FormDestroy();
}

// A RAID-5 of three rows picked from the menu opens whole. In the same run row 1's disk is then
// found under another number (and the user declines reading it there) or is gone; the next Open
// reads nothing for row 1 while every row still shows the name it had: it asks whether to open
// the RAID without member 1, as another set of disks than the one answered for opened.
TEST_P(MovedRowsWindow, ASecondOpenWithARowNotReadAsksWhetherToOpenWithoutIt) {
  std::vector<std::string> files;
  for (int k = 1; k <= 3; ++k) files.push_back(Other_Disk("m" + std::to_string(k) + ".img", 64 * 1024, uint8_t(20 * k)));
  files.push_back(Other_Disk("other.img", 64 * 1024, 9));
  const std::vector<std::string> disks = Attach(files);
  if (!why.empty()) GTEST_SKIP() << why;
  struct Case {
    const char* what;
    std::vector<std::string> then;  // the disks HD129: on at the second Open
    int answer;                     // to the question about row 1's disk
  };
  const Case cases[] = {
      {"its disk declined under its new number", {disks[3], disks[1], disks[2], disks[0]}, mrNo},
      {"its disk detached", {disks[3], disks[1], disks[2]}, mrOk},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::Reset_Copy_State();
    Catalog({disks[0], disks[1], disks[2]});
    ScriptedUi ui;
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(0);  // RAID-5
    f.CB_RaidTypeChange();
    Pick_Rows(f, Disk_Names(129, 3));
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(CurOpenCount, 3);
    ASSERT_TRUE(ui.Calls().empty()) << ui.Calls()[0].Text;
    Catalog(c.then);
    ui.Answer(c.answer).Answer(mrNo);
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(ui.Calls().size(), 2u);
    EXPECT_NE(ui.Calls()[1].Text.find("Open the RAID without member 1?"), std::string::npos) << ui.Calls()[1].Text;
    EXPECT_EQ(CurOpenCount, 0);
    for (int row = 1; row <= 3; ++row) EXPECT_EQ(Row(f, row), "HD" + std::to_string(128 + row) + ":") << row;
    f.FormDestroy();
  }
}

INSTANTIATE_TEST_SUITE_P(FilesAndLoops, MovedRowsWindow, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) { return i.param ? "LoopDevices" : "Files"; });

}  // namespace
}  // namespace rq

namespace rq {
namespace {

// Rows that read one member through names that tell nothing of it: a member file and a loop
// device over it, two loop devices over it, a loop device over its loop device, the file through
// a second mount of its folder. The member is nearly empty (data in its first sector only), so
// that no comparison of sampled places could call the rows one; what they opened does: the
// "identical" box, and with every question answered Yes no copy passes for the array. A loop over
// another member is no such row.
class OneSourceWindow : public RowsWindow {};

// A folder mounted again at another place while it lives (root only; Ok false where it cannot).
class BindMount {
 public:
  BindMount(const std::string& From, const std::string& To) : to_(To) {
    std::filesystem::create_directories(To);
    Ok = std::system(("mount --bind '" + From + "' '" + To + "' >/dev/null 2>&1").c_str()) == 0;
  }
  ~BindMount() {
    if (Ok) (void)std::system(("umount '" + to_ + "' >/dev/null 2>&1").c_str());
  }
  BindMount(const BindMount&) = delete;
  BindMount& operator=(const BindMount&) = delete;
  bool Ok = false;

 private:
  std::string to_;
};

TEST_F(OneSourceWindow, RowsReadingOneMemberUnderOtherNamesAreCalledIdentical) {
  constexpr int64_t kBytes = 8 << 20;  // more places than a comparison samples
  std::filesystem::create_directories(dir / "members");
  const std::string m1 = dir.Put("members/m1.img", test::Sparse_Member(kBytes, {0}, 1));
  const std::string m2 = Other_Disk("members/m2.img", kBytes, 2), m3 = Other_Disk("members/m3.img", kBytes, 3);
  const std::vector<std::string> loop = Attach({m1, m1, m3});
  if (!why.empty()) GTEST_SKIP() << why;
  test::LoopDevice overLoop(loop[0]);
  if (overLoop.Path.empty()) GTEST_SKIP() << overLoop.Why;
  const BindMount again(dir / "members", dir / "again");
  Catalog({loop[0], loop[1], overLoop.Path, loop[2]});
  struct Case {
    const char* what;
    std::string row1, row3;
    bool identical;
  };
  const Case cases[] = {
      {"its file and a loop device over it", m1, loop[0], true},
      {"two loop devices over its file", loop[0], loop[1], true},
      {"a loop device over its loop device", m1, overLoop.Path, true},
      {"its file through a second mount of its folder", m1, dir / "again/m1.img", true},
      {"a loop device over another member", m1, loop[2], false},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.row3.find("/again/") != std::string::npos && !again.Ok) continue;
    test::Reset_Copy_State();
    YesUi ui;
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), "3");
    const std::string rows[] = {c.row1, m2, c.row3};
    for (int row = 1; row <= 3; ++row)
      Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive" + std::to_string(row)), rows[row - 1]);
    f.Action_OpenDrivesExecute();
    EXPECT_EQ(Asked(ui, "Drives 1 and 3 are identical!"), c.identical) << All_Asked(ui);
    if (c.identical) EXPECT_NE(Copy_To_Image(f, dir / ("out" + std::to_string(++n))), "Ready!") << All_Asked(ui);
    else EXPECT_EQ(CurOpenCount, 3) << All_Asked(ui);
    f.FormDestroy();
  }
}

}  // namespace
}  // namespace rq
