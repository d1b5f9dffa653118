// The parity test window offscreen: the map's squares, the offset of the first square, zoom,
// the readout, closing while the map is painted, and the main window's entry that runs it from
// sector 0 and puts the start sector back.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTimer>
#include <stdexcept>

#include "analysis/recovery.h"
#include "analysis/u_xortest.h"
#include "foundation/Subs.h"
#include "shell/main.h"
#include "shell/tool_members.h"
#include "shell/u_xortest_form.h"
#include "support/disk_files.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::Fill_Sector;

class XorWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    // Rows of 10 squares: metadata on member 1 (fail), zeros (ambiguous), then a parity row.
    test::Make_Tool_Members(3, 3000);
    for (int64_t s = 0; s < 2048; s += 1) Fill_Sector(1, s, 0xA5);
    for (int64_t s = 2048; s < 3000; ++s) Fill_Sector(1, s, 3), Fill_Sector(2, s, 3);
  }
  void TearDown() override { Reset_Recovery(); }
  static QColor Square(const Tf_xortest& w, int col, int row) {
    const int s = w.Scale();
    return w.PaintBox->Image().pixelColor(col * s, row * s);
  }
  test::ScriptedUi ui;
};

TEST_F(XorWindow, MapFromAnOffsetShowsTheStatesOfThoseSectors) {
  CurRaidStart = 2040;  // the map starts here: 8 failing squares, then passing ones
  Tf_xortest w;
  w.PaintBox->setFixedSize(10, 4);  // 10 x 4 squares at scale 1
  w.show();
  EXPECT_FALSE(w.Action_ZoomOut->isEnabled());
  w.Set_Scale(0);
  EXPECT_EQ(ui.Beeps(), 1);
  w.Action_Start->trigger();
  EXPECT_FALSE(w.Button_Start->isVisible());
  EXPECT_EQ(w.Label_Clipping->text().toStdString().substr(0, 24), "Sectors 2040 to 2079 (0-");
  EXPECT_EQ(Square(w, 0, 0), QColor(255, 0, 0));
  EXPECT_EQ(Square(w, 7, 0), QColor(255, 0, 0));
  EXPECT_EQ(Square(w, 8, 0), QColor(0, 128, 0));
  EXPECT_EQ(Square(w, 3, 3), QColor(0, 128, 0));
  w.PaintBoxMouseMove(0, 0);
  EXPECT_EQ(w.Label_CurrentSector->text(), "2040 FAIL");
  w.PaintBoxMouseMove(9, 3);
  EXPECT_EQ(w.Label_CurrentSector->text(), "2079 PASS");
  EXPECT_TRUE(w.ScrollBar->isEnabled());
  EXPECT_EQ(w.ScrollBar->maximum(), 96 - 4);  // ceil(960 / 10) - 4
  // Finding no boot record is an answer too.
  EXPECT_EQ(w.Memo1->toPlainText(), "No partition table or boot sector found in sectors 2040 to 2079.");

  w.Action_ZoomIn->trigger();  // 5 x 2 squares of 2 pixels
  EXPECT_EQ(w.Scale(), 2);
  EXPECT_TRUE(w.Action_ZoomOut->isEnabled());
  EXPECT_EQ(w.Label_PixSec->text(), "4:1 ");
  w.ScrollBar->setValue(w.ScrollBar->maximum());
  QApplication::processEvents();  // the repaint after a scroll runs once events are idle
  EXPECT_EQ(w.Geometry().Last(), 959);
  EXPECT_EQ(Square(w, 4, 1), QColor(0, 128, 0));
}

TEST_F(XorWindow, MemberMissingGivesWhiteSquaresAndBootRecordsGoToTheMemo) {
  const TBuf512 mbr = test::Mbr(1, {{0x83, 2048, 1000}});
  std::memcpy(test::Tool_Member(1).Raw(1), mbr.data(), 512);
  CurDrives.Set(3, nullptr);
  Tf_xortest w;
  w.PaintBox->setFixedSize(4, 1);
  w.show();
  w.Action_Start->trigger();
  for (int c = 0; c < 4; ++c) EXPECT_EQ(Square(w, c, 0), QColor(255, 255, 255)) << c;
  const QString memo = w.Memo1->toPlainText();
  EXPECT_TRUE(memo.startsWith("Sector 1 on ")) << memo.toStdString();
  EXPECT_TRUE(memo.contains("Boot record=Partition table"));
  const int lines = w.Memo1->blockCount();
  w.PaintBoxMouseMove(1, 0);  // cached: nothing is added
  EXPECT_EQ(w.Memo1->blockCount(), lines);
}

TEST_F(XorWindow, ClosingWhilePaintingStopsTheLoopFirst) {
  for (int64_t s = 0; s < 3000; s += 50) {
    const TBuf512 mbr = test::Mbr(1, {{0x83, 2048, 1000}});
    std::memcpy(test::Tool_Member(2).Raw(s), mbr.data(), 512);
  }
  auto* w = new Tf_xortest;
  w->PaintBox->setFixedSize(60, 50);
  w->show();
  QObject::connect(w->Memo1, &QPlainTextEdit::textChanged, w, [w] { w->close(); });
  w->Action_Start->trigger();  // the first boot record closes the window during the paint
  EXPECT_FALSE(w->Is_Running());
  EXPECT_LT(w->PaintBox->Image().height(), 50);  // the paint stopped early
  QApplication::processEvents();                  // the deferred close runs after the loop
  EXPECT_FALSE(w->isVisible());
  EXPECT_GE(ui.Beeps(), 1);
  delete w;
}

TEST_F(XorWindow, AMapBoxWithoutRoomPaintsNothing) {
  Tf_xortest w;
  w.PaintBox->setFixedSize(0, 0);
  w.show();
  w.Action_Start->trigger();  // no squares fit: no division by a column count of 0
  EXPECT_TRUE(w.PaintBox->Image().isNull());
  EXPECT_FALSE(w.Is_Running());
}

TEST_F(XorWindow, MainWindowRunsTheTestFromSectorZeroAndRestoresTheStart) {
  CurRaidStart = 2048;
  EXPECT_THROW(Run_From_Sector_Zero([] {
                 EXPECT_EQ(CurRaidStart, 0);
                 throw std::runtime_error("test failed");
               }),
               std::runtime_error);
  EXPECT_EQ(CurRaidStart, 2048);

  TMainform f;
  QAction* xor_ = f.findChild<QAction*>("Action_XORTest");
  ASSERT_NE(xor_, nullptr);
  CurOpenCount = 0;
  f.Update_Tools_Actions();
  EXPECT_FALSE(xor_->isEnabled());
  EXPECT_TRUE(f.findChild<QAction*>("Action_AdvXorTest")->isEnabled());
  CurOpenCount = 3;
  f.Update_Tools_Actions();
  EXPECT_TRUE(xor_->isEnabled());
  int64_t offsetSeen = -1, startSeen = -1;
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<Tf_xortest*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    w->Action_Start->trigger();
    offsetSeen = w->Geometry().PointOffset;
    startSeen = CurRaidStart;
    w->Action_Cancel->trigger();
  });
  f.Action_XORTestExecute();
  EXPECT_EQ(offsetSeen, 0);
  EXPECT_EQ(startSeen, 0);
  EXPECT_EQ(CurRaidStart, 2048);
}

}  // namespace
}  // namespace rq
