// The main window as a technician uses it with disks made from images: a read-only loop device
// over a member image, read past an imager's header, typed into a member row, another picked from
// the member menu, both open with their true sizes and the array copies to an image byte for byte
// the file system it was cut from; the imaging page lists the same device and images it into its
// member's bytes. The disks are named by RAIDQ_DEVICE_MAP (a file of zeros as the first disk), so
// that no disk of the machine is looked at. Loop devices need root: where none can be made, the
// test skips.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <filesystem>

#include "analysis/process.h"
#include "drives/vimage.h"
#include "foundation/format.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/u_creimg2.h"
#include "shell/uf_cto.h"
#include "support/loop_device.h"
#include "support/main_window_user.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::ScriptedUi;
using test::Pick_Member;
using test::Type_And_Leave;

constexpr int64_t kHeader = 1 << 20;

class LoopMemberWindow : public ::testing::Test {
 protected:
  void SetUp() override { test::Enter_Program_Environment(dir); }
  void TearDown() override { test::Leave_Program_Environment(); }
  test::ScratchDir dir;
};

TEST_F(LoopMemberWindow, LoopDevicesTypedAndPickedAreMembersAndImageWhole) {
  ASSERT_TRUE(test::Make_Fs_Image(dir / "fs.img", 4, "ext4", false));
  const std::vector<uint8_t> image = dir.Get("fs.img");
  const test::StripeArgs cut{dir / "fs.img", dir / "m", 5, 3, 16};
  ASSERT_FALSE(test::Stripe(cut).empty()) << test::Stripe_Command(cut);
  const std::vector<uint8_t> first = dir.Get("m1.img");
  std::vector<uint8_t> behind(kHeader, 0xA5);  // an imager's header, then the member
  behind.insert(behind.end(), first.begin(), first.end());
  test::LoopDevice typed(dir.Put("m1.hdr", behind), kHeader), picked(dir / "m2.img");
  if (typed.Path.empty() || picked.Path.empty()) GTEST_SKIP() << typed.Why << picked.Why;
  const std::string zeros = dir.Put("disk0.img", std::vector<uint8_t>(64 * 512, 0));
  setenv("RAIDQ_DEVICE_MAP", ("PHYSICALDRIVE0=" + zeros + ";PHYSICALDRIVE1=" + typed.Path + ";PHYSICALDRIVE2=" +
                              picked.Path).c_str(), 1);
  ScriptedUi ui;  // nothing is asked: no member is empty
  TMainform f;
  f.FormCreate();
  f.show();
  Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(0);
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_NoDrives"), "3");
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive1"), typed.Path);
  Pick_Member(f, 2, "HD130:");
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_Drive3"), dir / "m3.img");
  Named_Child<QPushButton>(f, "Button_Open")->click();
  ASSERT_EQ(CurOpenCount, 3);
  const std::string size = Format("%.0n", double(first.size() / 512));
  for (int row : {1, 2}) {
    EXPECT_STREQ(CurDrives[row]->ClassName(), "TBiosDrive") << row;
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_Size" + std::to_string(row))->text().toStdString(), size) << row;
  }
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_BlockSize"), "16");
  f.ActionList1Update();
  ASSERT_EQ(Raid_Data_Sectors(), static_cast<int64_t>(image.size() / 512));
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  Type_And_Leave(f, Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir / "copy");
  Named_Child<QPushButton>(f, "Button_Copy")->click();
  EXPECT_EQ(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
  EXPECT_TRUE(dir.Get("copy.img") == image);

  // The imaging page lists the loop device beside the disks and images the member's bytes.
  bool listed = false;
  QTimer::singleShot(0, &f, [&] {
    Tf_creimg2* w = Tf_creimg2::Current();
    ASSERT_NE(w, nullptr);
    for (int i = 0; i < w->Combo_Source->count(); ++i)
      if (w->Combo_Source->itemText(i).endsWith("(HD129:)")) {
        listed = true;
        w->Combo_Source->setCurrentIndex(i);
      }
    w->ff_cto1->Set_FileName(dir / "imaged.img");
    ui.Answer(mrOk);  // the summary
    if (listed) w->Button_Start->click();
    w->Button_Cancel->click();
  });
  Named_Child<QAction>(f, "Action_Image")->trigger();
  ASSERT_TRUE(listed);
  EXPECT_EQ(ui.Calls().back().Title, "Image file creation completed");
  EXPECT_TRUE(dir.Get("imaged.img") == first);
  f.FormDestroy();
  EXPECT_EQ(dir.Get("m1.hdr"), behind) << "the members are read, never written";
}

}  // namespace
}  // namespace rq
