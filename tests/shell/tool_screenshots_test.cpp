// Not run by CI (disabled): scripts/screenshots runs it to save a picture of each step of the main
// window and of each tool window on an array cut from a real file-system image, so that a person
// can look at them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "foundation/logmsg.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/tool_members.h"
#include "shell/u_advxor_form.h"
#include "shell/u_entropy_form.h"
#include "shell/u_miniature_form.h"
#include "shell/u_xortest_form.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// The six steps of one recovery: a RAID-5 of three members (one missing) whose data starts at
// sector 2048 after each member's own metadata, copied to an image and offered to the viewers.
TEST(ToolScreenshots, DISABLED_SaveEachStep) {
  // The test stops at once without a target folder rather than writing pictures into the working
  // directory.
  const char* out = std::getenv("RQ_SCREENSHOT_DIR");
  ASSERT_TRUE(out && *out) << "RQ_SCREENSHOT_DIR names the folder for the pictures";
  std::filesystem::create_directories(out);
  test::ScratchDir dir;
  // Settings and temporary files are sent into the scratch folder, and both variables are unset
  // again at the end.
  setenv("RAIDQ_SETTINGS", (dir / "settings.ini").c_str(), 1);
  setenv("TMPDIR", dir.Path().c_str(), 1);
  test::Reset_Copy_State();
  Set_Raid_Log_Writer([](const std::string&) {});
  Register_Image_Drive_Kind();
  Register_Bios_Drive_Kind();
  // The device map names PHYSICALDRIVE1 as a 64-sector file of zeros, so the physical drive kind
  // has something to list.
  dir.Put("spare-disk.img", std::vector<uint8_t>(64 * 512, 0));
  setenv("RAIDQ_DEVICE_MAP", ("PHYSICALDRIVE1=" + (dir / "spare-disk.img")).c_str(), 1);
  const std::string fx = RQ_FIXTURES_DIR, img = dir / "fs.img";
  // Both fixture scripts must exit with 0. They build an ext4 image, then stripe it into three
  // RAID-5 members with block 16, backward rotation and metadata before sector 2048. Member 2 is
  // left out, so only disk1.img and disk3.img exist.
  ASSERT_EQ(std::system(("bash '" + fx + "/mkfs-image.sh' '" + img + "' 4 ext4 >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("python3 '" + fx + "/stripe.py' --image '" + img +
                         "' --members 3 --level 5 --block 16 --start 2048 --rotation backward --metadata"
                         " --missing 2 --out-prefix '" + (dir / "disk") + "'").c_str()),
            0);
  test::ScriptedUi ui;
  ui.Set_Strict(false);
  TMainform f;
  f.FormCreate();
  f.FormShow();
  f.resize(1000, 680);
  f.show();
  // Sets the modified flag and calls Edit_Validator, so the typed value reaches the main window's
  // state as a real edit would.
  auto type = [&f](QLineEdit* e, const std::string& text) {
    e->setText(QString::fromStdString(text));
    e->setModified(true);
    f.Edit_Validator(e);
  };
  auto save = [&](const char* name) {
    // Actions are updated and pending events processed before the grab, so button states and
    // layout match the step being saved.
    f.ActionList1Update();
    QApplication::processEvents();
    // 256 colours are plenty for a window and keep the file small enough to commit.
    const QImage shot = f.grab().toImage().convertToFormat(QImage::Format_Indexed8, Qt::ThresholdDither | Qt::AvoidDither);
    EXPECT_TRUE(shot.save(QString(out) + "/" + name + ".png")) << name;
  };
  Named_Child<QComboBox>(f, "CB_RaidType")->setCurrentIndex(0);
  // The change handler is called directly after setting the index rather than relying on a signal.
  f.CB_RaidTypeChange();
  type(Named_Child<QLineEdit>(f, "Edit_NoDrives"), "3");
  save("step1-define");
  // Only members 1 and 3 are named, so the array opens with one member missing, as the striping
  // left it.
  type(Named_Child<QLineEdit>(f, "Edit_Drive1"), dir / "disk1.img");
  type(Named_Child<QLineEdit>(f, "Edit_Drive3"), dir / "disk3.img");
  save("step2-list");
  f.Action_OpenDrivesExecute();
  save("step3-open");
  type(Named_Child<QLineEdit>(f, "Edit_RaidStart"), "2048");
  Named_Child<QComboBox>(f, "CB_ParityRotation")->setCurrentIndex(1);  // "Backward (3-2-1)"
  f.CB_ParityRotationChange();
  type(Named_Child<QLineEdit>(f, "Edit_BlockSize"), "16");
  save("step4-analyze");
  // The Image tab is chosen so the copy writes a file inside the scratch folder.
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  type(Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir / "recovered.img");
  save("step5-copy");
  f.Action_CopyExecute();
  save("step6-view");
  f.FormDestroy();
  // Copy state and environment are reset so later tests in the same process start from a clean
  // state.
  test::Reset_Copy_State();
  unsetenv("RAIDQ_DEVICE_MAP");
  unsetenv("TMPDIR");
  unsetenv("RAIDQ_SETTINGS");
}

TEST(ToolScreenshots, DISABLED_SaveEachWindow) {
  const char* out = std::getenv("RQ_SCREENSHOT_DIR");
  ASSERT_TRUE(out && *out) << "RQ_SCREENSHOT_DIR names the folder for the pictures";
  std::filesystem::create_directories(out);
  test::ScratchDir dir;
  // These members start their data at sector 64 and carry no metadata; the loop below fills
  // sectors 0 to 63 with noise instead.
  const std::string fx = RQ_FIXTURES_DIR, img = dir / "fs.img";
  ASSERT_EQ(std::system(("bash '" + fx + "/mkfs-image.sh' '" + img + "' 4 ext4 >/dev/null").c_str()), 0);
  ASSERT_EQ(std::system(("python3 '" + fx + "/stripe.py' --image '" + img +
                         "' --members 3 --level 5 --block 16 --start 64 --rotation backward --out-prefix '" +
                         (dir / "m") + "'").c_str()),
            0);
  const std::vector<uint8_t> first = dir.Get("m1.img");
  // The in-memory members take the size of m1.img. Each file is copied up to that size, so a
  // longer file is cut and a shorter one leaves zeros after its data.
  test::Make_Tool_Members(3, static_cast<int64_t>(first.size() / 512));
  for (int m = 1; m <= 3; ++m) {
    const std::vector<uint8_t> bytes = dir.Get("m" + std::to_string(m) + ".img");
    std::memcpy(test::Tool_Member(m).Raw(0), bytes.data(), std::min(bytes.size(), first.size()));
    // Each sector gets its own seed from its number and its member.
    for (int64_t s = 0; s < 64; ++s) test::Noise_Sector(m, s, static_cast<uint32_t>(s * 7 + m));  // member metadata
  }
  // Block size 16 matches the --block of the striping, so the tool windows read blocks as the
  // array was written.
  CurBlockSize = 16;
  test::ScriptedUi ui;
  ui.Set_Strict(false);
  auto save = [&](QWidget& w, const char* name) {
    w.show();
    QApplication::processEvents();
    EXPECT_TRUE(w.grab().save(QString(out) + "/" + name + ".png")) << name;
  };
  {
    Tf_xortest w;
    w.resize(1000, 650);
    w.show();
    // Zoom and Start go through the window's actions, the same path a menu or toolbar click takes.
    w.Action_ZoomIn->trigger();
    w.Action_Start->trigger();
    save(w, "xortest");
  }
  {
    Tf_advxor w;
    // Load_From_Model runs first so the window knows the open members before Calculate and Search
    // use them.
    w.Load_From_Model();
    w.Button_CalculateClick();
    w.Button_SearchClick();
    save(w, "advxor");
  }
  {
    Tf_entropy w;
    // The range 0 to 2000 covers both the noisy first 64 sectors and the striped data after them.
    w.AdvEdit_FromSec->setText("0");
    w.AdvEdit_ToSec->setText("2000");
    w.Action_StartExecute();
    save(w, "entropy");
  }
  {
    Tf_miniature w;
    // Frames are built before Start, one per open member.
    w.Build_Miniature_Frames();
    w.Button_StartClick();
    save(w, "miniature");
  }
  // Clears the in-memory members out of the global drive table before the next test.
  Reset_Recovery();
}

}  // namespace
}  // namespace rq
