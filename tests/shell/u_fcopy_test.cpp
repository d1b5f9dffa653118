// The drive copy window "Copying...": stop requests, the progress texts, the reversed panels and
// a close that only asks the copy to stop.
#include "shell/u_fcopy.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "analysis/process.h"
#include "support/mem_drive.h"
#include "shell/copy_fixture.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Reading the flag clears it: one click reports a stop exactly once.
TEST(DriveCopyWindow, StopIsReportedOncePerRequest) {
  test::ScriptedUi ui;
  Tf_fcopy w;
  w.Setup("HD128:", "/tmp/x.img", "0:0", 1024, false);
  EXPECT_FALSE(w.Stop_Requested());
  w.Button_Stop->click();
  EXPECT_TRUE(w.Stop_Requested());
  EXPECT_FALSE(w.Stop_Requested());
  // Remove ends the window's run; the close test below shows that it also hides the window.
  w.Remove();
}

// 2097152 bytes are 4096 sectors of 512 bytes, and 1048576 bytes are 2048 sectors, half of the
// total.
TEST(DriveCopyWindow, ProgressInSectorsOrBytes) {
  test::ScriptedUi ui;
  Tf_fcopy w;
  w.Setup("HD128:", "/tmp/x.img", "0:0", 2097152, false);
  EXPECT_EQ(w.DisplayMode, 0);
  w.ChangeProgress(1048576, 50, "Read errors: 0");
  EXPECT_EQ(w.Label_Total->text(), "Processed: 1,048,576 (of 2,097,152) bytes");
  // Mode 1 shows the same position in sectors instead of bytes.
  w.DisplayMode = 1;
  w.ChangeProgress(1048576, 50, "Read errors: 3");
  EXPECT_EQ(w.Label_Total->text(), "Processed: 2,048 (of 4,096) sectors");
  EXPECT_EQ(w.AdvMetroFileProgress->value(), 50);
  EXPECT_TRUE(w.Label_Time->text().startsWith("Time remaining: "));
  EXPECT_TRUE(w.Label_Time->text().endsWith(" (50% done)"));
  EXPECT_EQ(w.Label_ReadErrors->text(), "Read errors: 3");
  // A new Setup switches the display back to bytes.
  w.Setup("HD128:", "/tmp/x.img", "0:0", 2097152, false);
  EXPECT_EQ(w.DisplayMode, 0);  // every run starts in bytes
  EXPECT_TRUE(w.Label3->isVisible());
  w.Remove();
}

TEST(DriveCopyWindow, ReverseSwapsThePanelsAndTheirLabels) {
  test::ScriptedUi ui;
  Tf_fcopy w;
  w.Setup("MEM:", "/tmp/in.img", "5:100", 1024, false);
  // Processing events lets the layout place the panels before their positions are compared.
  QApplication::processEvents();
  EXPECT_LT(w.Panel_From->y(), w.Panel_To->y());
  EXPECT_EQ(w.Label_From->text(), "From:");
  w.Setup("MEM:", "/tmp/in.img", "5:100", 1024, true);
  // Resizing to the size hint makes the layout take the reversed panel order before the positions
  // are read again.
  w.resize(w.sizeHint());
  QApplication::processEvents();
  EXPECT_GT(w.Panel_From->y(), w.Panel_To->y());  // the drive's panel below the file's
  EXPECT_EQ(w.Label_From->text(), "To:");
  EXPECT_EQ(w.Label_To->text(), "From:");
  EXPECT_EQ(w.Label_FromSecOffset->text(), "5:100");
  EXPECT_EQ(w.Label_FromHd->toolTip(), "MEM:");
  w.Remove();
}

// Closing while the copy runs keeps the window open and only raises the stop flag; Remove is what
// hides it.
TEST(DriveCopyWindow, CloseWhileRunningOnlyRequestsAStop) {
  test::ScriptedUi ui;
  Tf_fcopy w;
  w.Setup("MEM:", "/tmp/x.img", "0:0", 1024, false);
  w.close();
  EXPECT_TRUE(w.isVisible());
  EXPECT_TRUE(w.Stop_Requested());
  w.Remove();
  EXPECT_FALSE(w.isVisible());
}

TEST(DriveOverwriteGuard, RefusesMembersOfTheOpenArrayBeforeAnyQuestion) {
  test::Reset_Copy_State();
  test::Make_Raid0(2, 8, 4);
  // The guard refuses a write to a member of the open array, and the box names the member before
  // any question is asked.
  Install_Drive_Overwrite_Guard();
  Set_Drive_Write_Mode(dwm_Direct);
  test::ScriptedUi ui;
  ui.Answer(mrOk);
  auto* member = CurDrives[2];
  // first + 1 is cast to uint8_t, so it always differs from the stored byte (255 wraps to 0),
  // which makes the unchanged-byte check meaningful.
  const uint8_t first = member->GetByte(0);
  EXPECT_FALSE(member->Fill(0, 512, static_cast<uint8_t>(first + 1), {}, {}));
  EXPECT_NE(ui.Calls().at(0).Text.find("member 2"), std::string::npos) << ui.Calls().at(0).Text;
  EXPECT_EQ(member->GetByte(0), first);
  test::MemDrive other(16);
  // A drive outside the array gives an empty conflict text.
  EXPECT_EQ(Overwrite_Conflict(other, {}), "");
  // The guard and the drive globals are reset so later tests write freely.
  Set_Overwrite_Guard({});
  Reset_Drive_Globals();
  test::Reset_Copy_State();
}

}  // namespace
}  // namespace rq
