// Disks of one size that sysfs tells nothing else of (network block devices, virtual disks given
// no serial): a RAID's members are such disks, and each is known only as "a disk of that size".
// A disk the user picked from the member menu, or said Yes to, is read without asking again
// while it stays attached: after a pick no question comes at all, after a new start one per row
// in the whole run, through Open, the wizard's search and its Finish. A No in the wizard's search
// stops the search and says why, where it once ran without that member and recommended.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

#include "analysis/process.h"
#include "foundation/format.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/u_chkorder_form.h"
#include "support/fake_device.h"
#include "support/fake_sysfs.h"
#include "support/main_window_user.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::Disk_Names;
using test::Pick_Rows;
using test::Type_And_Leave;

// A user who answers Yes to every question but one asking which of the disks of one identity is
// a member's where it holds Decline ("Member 2 names"), which is answered No.
class CountingUi : public test::ScriptedUi {
 public:
  int Message_Dlg(const MessageDlgRequest& r) override {
    said.push_back(r.Msg);
    if (r.Msg.find("does not tell which of them it is") == std::string::npos) return mrYes;
    disk_questions.push_back(r.Msg);
    return !Decline.empty() && r.Msg.find(Decline) != std::string::npos ? mrNo : mrYes;
  }
  int Task_Dlg(TaskDlgRequest& r) override {
    said.push_back(r.Title + " " + r.Text);
    return mrYes;
  }
  // What was said from the say-th message on, one to a line.
  std::string Said_From(size_t From) const {
    std::string text;
    for (size_t k = From; k < said.size(); ++k) text += said[k] + "\n";
    return text;
  }
  std::string Decline;
  std::vector<std::string> said, disk_questions;
};

class SharedIdentityWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    test::Enter_Program_Environment(dir);
    noMap.emplace(std::nullopt);
    const std::string image = dir / "fs.img";
    ASSERT_EQ(test::Run_Quietly("bash " + test::Fixtures() + "/mkfs-image.sh " + image + " 16 ext4 full"), 0);
    const test::StripeArgs cut{image, dir / "m", 5, 4, 64, 2048, "backward", 0, true};
    const std::vector<std::string> members = test::Stripe(cut);
    ASSERT_EQ(members.size(), 4u) << test::Stripe_Command(cut);
    // nbd0 to nbd3, HD128: to HD131:, are the members m1 to m4 (network block devices whose
    // client named no backend): sysfs shows their size alone.
    for (size_t n = 0; n < members.size(); ++n) {
      auto disk = std::make_shared<test::FakeDisk>();
      disk->Data = dir.Get(std::filesystem::path(members[n]).filename().string());
      sys.Disk(Sys_Name(n), static_cast<long long>(disk->Data.size() / 512));
      devices.Add("\\\\.\\PHYSICALDRIVE" + std::to_string(n), disk);
    }
    Restart_Catalog_Numbers();
  }
  void TearDown() override {
    noMap.reset();
    test::Leave_Program_Environment();
  }
  static std::string Sys_Name(size_t n) { return "nbd" + std::to_string(n); }
  static std::string Row(TMainform& f, int row) {
    return Named_Child<QLineEdit>(f, "Edit_Drive" + std::to_string(row))->text().toStdString();
  }
  // The wizard from the window's Analyze: its pre-test and search with the defaults, then
  // Finish when Finish is set, else Cancel. Answers the wizard's log and what Label7 said.
  std::pair<std::string, std::string> Wizard(TMainform& f, bool Finish) {
    f.ActionList1Update();
    std::string log, label;
    QTimer::singleShot(0, [&] {
      auto* w = qobject_cast<Tf_chkorder_form*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      w->Button_Right->click();  // the pre-test
      w->Button_Right->click();  // the search
      log = w->Wizard.Log_Html();
      label = Named_Child<QLabel>(*w, "Label7")->text().toStdString();
      if (Finish) w->Button_Right->click();
      else w->Action_Cancel->trigger();
    });
    Named_Child<QPushButton>(f, "Button_Analyze")->click();
    return {log, label};
  }
  // The window's Copy into "out.img": byte for byte the file system the members were cut from.
  void Expect_Copy_Is_The_Array(TMainform& f, const CountingUi& ui) {
    const size_t before = ui.said.size();
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir / "out");
    f.ActionList1Update();
    f.Action_CopyExecute();
    ASSERT_TRUE(std::filesystem::exists(dir / "out.img")) << ui.Said_From(before);
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
    std::vector<uint8_t> out = dir.Get("out.img");
    const std::vector<uint8_t> fs = dir.Get("fs.img");
    ASSERT_GE(out.size(), fs.size());
    out.resize(fs.size());
    EXPECT_TRUE(out == fs) << "an image was written that is not the array";
  }

  test::ScratchDir dir;
  test::FakeSysfs sys;
  test::FakeDevices devices;
  std::optional<test::DeviceMapGuard> noMap;
};

// A RAID-5 of four picked from the menu out of order: Open, the wizard's search and Finish ask
// nothing, and the array is put in order. Started again, each row is asked about once, at Open,
// and the search and Finish ask nothing more; the copy is the array.
TEST_F(SharedIdentityWindow, EachRowIsAskedAboutAtMostOnceARun) {
  {
    CountingUi ui;
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Pick_Rows(f, {"HD130:", "HD128:", "HD131:", "HD129:"});
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(CurOpenCount, 4);
    EXPECT_TRUE(ui.disk_questions.empty()) << ui.disk_questions.front();
    const auto [log, label] = Wizard(f, true);
    ASSERT_EQ(f.CurrentStep, 5) << log;
    EXPECT_TRUE(ui.disk_questions.empty()) << ui.disk_questions.front();
    for (int row = 1; row <= 4; ++row) EXPECT_EQ(Row(f, row), "HD" + std::to_string(127 + row) + ":") << log;
    EXPECT_EQ(CurBlockSize, 64);
    EXPECT_EQ(CurOpenCount, 4);
    f.FormDestroy();
  }
  // A new start: nothing the user chose is known any more.
  test::Reset_Copy_State();
  Restart_Catalog_Numbers();
  CountingUi ui;
  TMainform f;
  f.FormCreate();
  f.FormShow();
  f.Action_OpenDrivesExecute();
  ASSERT_EQ(CurOpenCount, 4);
  ASSERT_EQ(ui.disk_questions.size(), 4u);
  for (int row = 1; row <= 4; ++row)
    EXPECT_NE(ui.disk_questions[size_t(row - 1)].find(Format("Member %d names HD%d:", row, 127 + row)), std::string::npos)
        << ui.disk_questions[size_t(row - 1)];
  const auto [log, label] = Wizard(f, true);
  ASSERT_EQ(f.CurrentStep, 5) << log;
  EXPECT_EQ(ui.disk_questions.size(), 4u) << ui.disk_questions.back();
  for (int row = 1; row <= 4; ++row) EXPECT_EQ(Row(f, row), "HD" + std::to_string(127 + row) + ":");
  EXPECT_EQ(CurBlockSize, 64);
  Expect_Copy_Is_The_Array(f, ui);
  f.FormDestroy();
}

// After the members were opened, member 2's disk is detached and attached again under its name:
// the wizard's search asks about it, and No stops the search, which says which member and why,
// recommends nothing and leaves the window's members closed as it says. At a new start, No at
// member 2's question has the window's Open say that the row was declined.
TEST_F(SharedIdentityWindow, NoAtADiskQuestionStopsTheSearchAndIsSaidAsDeclined) {
  {
    CountingUi ui;
    TMainform f;
    f.FormCreate();
    f.FormShow();
    Pick_Rows(f, Disk_Names(128, 4));
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(CurOpenCount, 4);
    ASSERT_TRUE(ui.disk_questions.empty()) << ui.disk_questions.front();
    // Detached and attached again: the kernel makes its sysfs folder anew (the old one is kept
    // aside here so that the file system cannot give the new one its number).
    std::filesystem::rename(std::filesystem::path(sys.Root()) / "block" / "nbd1", std::filesystem::path(sys.Root()) / "gone");
    sys.Disk("nbd1", static_cast<long long>(std::filesystem::file_size(dir / "m2.img") / 512));
    ui.Decline = "Member 2 names";
    const size_t before = ui.said.size();
    const auto [log, label] = Wizard(f, false);
    ASSERT_EQ(ui.disk_questions.size(), 1u);
    EXPECT_NE(ui.disk_questions[0].find("Member 2 names HD129:"), std::string::npos) << ui.disk_questions[0];
    const std::string told = ui.Said_From(before);
    EXPECT_NE(told.find("Member 2: you chose not to read 'HD129:'"), std::string::npos) << told;
    EXPECT_NE(told.find("The search did not run"), std::string::npos) << told;
    EXPECT_EQ(label.find("NOT SIGNIFICANT"), std::string::npos) << label;
    EXPECT_EQ(log.find("RECOMMENDATION"), std::string::npos) << log;
    EXPECT_EQ(CurOpenCount, 0);
    EXPECT_NE(f.CurrentStep, 5);
    f.FormDestroy();
  }
  test::Reset_Copy_State();
  Restart_Catalog_Numbers();
  CountingUi ui;
  ui.Decline = "Member 2 names";
  TMainform f;
  f.FormCreate();
  f.FormShow();
  f.Action_OpenDrivesExecute();
  EXPECT_EQ(ui.disk_questions.size(), 4u);
  const std::string told = ui.Said_From(0);
  EXPECT_NE(told.find("Member 2: you chose not to read 'HD129:'"), std::string::npos) << told;
  EXPECT_EQ(told.find("could not be opened"), std::string::npos) << told;
  EXPECT_EQ(CurDrives[2], nullptr);
  f.FormDestroy();
}

}  // namespace
}  // namespace rq
