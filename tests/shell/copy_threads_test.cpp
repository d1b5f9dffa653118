// A copy where the system gives no thread at all (as under an address-space limit once memory
// runs short): the member threads that fetch disk members ahead cannot start, nor can Qt's own
// helper threads that draw large images. The copy reads the members on its own thread, the
// windows paint without waiting for a thread that never came, and the image is the array.
#include <gtest/gtest.h>

#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QTabWidget>
#include <cstdio>
#include <cstdlib>
#include <system_error>
#include <thread>

#include "drives/biosdrive.h"
#include "shell/copy_fixture.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/qtui.h"
#include "support/fake_sysfs.h"
#include "support/no_threads.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Runs in the death test's child: 0 when the copy came out whole; else says why on stderr.
int Copy_Disk_Members_Without_Threads() {
  test::Reset_Copy_State();
  Set_Raid_Log_Writer([](const std::string&) {});
  test::ScratchDir dir;
  const test::StripedFixture fx = test::Make_Striped_Raid5(dir, 3, 16, 0);
  test::DeviceMapGuard map("PHYSICALDRIVE0=" + dir / "m2.img" + ";PHYSICALDRIVE1=" + dir / "m3.img" +
                           ";PHYSICALDRIVE2=" + dir / "m1.img");
  test::Set_Array(kRaidType5, 3, 16, rot_backward);
  for (int m = 1; m <= 3; ++m) CurDrives.Set(m, std::make_unique<TBiosDrive>(TDriveId{int64_t{128 + (m + 1) % 3}}, nullptr));
  CurOpenCount = 3;
  Keep_Paint_Threads();  // as the program does when it starts
  if (!test::Refuse_New_Threads()) return std::fprintf(stderr, "no refusal\n"), 2;
  try {
    std::thread([] {}).join();
    return std::fprintf(stderr, "a thread started\n"), 2;
  } catch (const std::system_error&) {
  }
  test::ScriptedUi ui;
  TMainform f;
  f.resize(1000, 800);
  f.show();
  Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
  Named_Child<QLineEdit>(f, "Edit_DestinationFile")->setText(QString::fromStdString(dir / "raid.img"));
  f.Action_CopyExecute();
  // What Qt draws on its helper threads: a whole window, a large image converted.
  const QImage shot = f.grab().toImage();
  QImage big(1200, 1000, QImage::Format_ARGB32);
  big.fill(Qt::darkGreen);
  const QImage converted = big.convertToFormat(QImage::Format_RGB888);
  const std::string label = Named_Child<QLabel>(f, "Label_Sector")->text().toStdString();
  if (label != "Ready!") return std::fprintf(stderr, "ended with '%s'\n", label.c_str()), 1;
  if (dir.Get("raid.img") != fx.image) return std::fprintf(stderr, "the image is not the array\n"), 1;
  if (!ui.Calls().empty()) return std::fprintf(stderr, "asked: %s\n", ui.Calls()[0].Text.c_str()), 1;
  if (shot.isNull() || converted.pixel(7, 7) != big.pixel(7, 7)) return std::fprintf(stderr, "not painted\n"), 1;
  return 0;
}

TEST(CopyWithoutThreads, DiskMembersCopyWholeAndNothingWaitsForAThreadThatNeverStarted) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");  // a child of its own: nothing started before
  EXPECT_EXIT(std::_Exit(Copy_Disk_Members_Without_Threads()), ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rq
