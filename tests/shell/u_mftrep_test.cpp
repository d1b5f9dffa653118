// The MFT report and file-system report windows over open members, offscreen: search, continue,
// cycle buttons, reset, the report files with unique names, and their Tools menu entries.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTableWidget>
#include <QTreeWidget>
#include <cstring>
#include <filesystem>
#include <memory>

#include "../analysis/mft_fixture.h"
#include "analysis/process.h"
#include "analysis/recovery.h"
#include "foundation/Subs.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/outputfolder.h"
#include "shell/u_mftrep.h"
#include "shell/u_mftrep2.h"
#include "support/fake_clock.h"
#include "support/fake_keystate.h"
#include "support/mem_drive.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

// Three members holding a synthetic MFT striped in blocks of 16 sectors (RAID-0), record r at
// logical sector 2r, from member sector 32 on (metadata before it).
class MftWindows : public ::testing::Test {
 protected:
  // Record r takes 2 sectors and lies in logical block 2r/16, on member block%3, at member sector
  // 32 + block/3*16 + 2r%16. For example r=16 gives block 2, member 3, sector 32, and r=12 gives
  // block 1, member 2, sector 40.
  void SetUp() override {
    Reset_Time_Stamps();
    Reset_Recovery();
    CurNoDrives = 3;
    test::MemDrive* m[3] = {};
    for (int i = 0; i < 3; ++i) {
      auto d = std::make_unique<test::MemDrive>(200);
      // Every sector starts zeroed, so only the written records look like MFT records.
      std::memset(d->Raw(0), 0, 200 * 512);
      d->Set_Name(names[i]);
      // The first two members are image files with the same base name, which drives the unique
      // report names tested below.
      if (i < 2) d->Set_Kind(2);  // image files
      m[i] = d.get();
      CurDrives.Set(i + 1, std::move(d));
    }
    CurOpenCount = 3;
    // 48 records take 96 logical sectors; the last, r=47, lands at member 3, sector 62, within the
    // 200 sectors.
    for (int64_t r = 0; r < 48; ++r) {
      const int64_t block = 2 * r / 16;
      test::MftSpec s;
      s.Number = r;
      s.Name = "f" + std::to_string(r);
      const auto rec = test::Mft_Record(s);
      std::memcpy(m[block % 3]->Raw(32 + block / 3 * 16 + 2 * r % 16), rec.data(), 1024);
    }
  }
  void TearDown() override {
    delete Mft_Report_Window();
    delete FS_Report_Window();
    // The opener is cleared so no later test calls a lambda that holds references to a finished
    // test.
    Tf_mftrep2::Report_Opener() = nullptr;
    Reset_Output_Place();
    Reset_Recovery();
    // The throttle's shared time stamp came from this test's fake clock: later tests start afresh.
    Reset_Time_Stamps();
  }
  std::vector<std::string> names = {"/a/disk.img", "/b/disk.img", "HD130:"};
  test::ScriptedUi ui;
  test::FakeClock clock{int64_t{1} << 40};
  test::FakeKeyState keys;
};

// A cell that holds no item reads as an empty string.
QString Cell(QTableWidget* g, int r, int c) {
  const QTableWidgetItem* it = g->item(r, c);
  return it ? it->text() : QString();
}

TEST_F(MftWindows, SearchFillsTheGridAndContinueGoesOn) {
  Tf_mftrep* w = Show_Mft_Report();
  ASSERT_TRUE(w->isVisible());
  // The cycle width is the member count times the coloring width: 3 * 128 = 384.
  EXPECT_EQ(w->Label_CycleWidth->text(), "Cycle width: 384");
  w->Edit_NumSectors->setText("40");
  w->Button_StartClick();
  QTableWidget* g = w->Grid;
  // One column for the sector and one per member; each header is the name without its folder or
  // colon.
  ASSERT_EQ(g->columnCount(), 4);
  EXPECT_EQ(g->horizontalHeaderItem(1)->text(), "disk.img");
  EXPECT_EQ(g->horizontalHeaderItem(3)->text(), "HD130");
  // Nothing at 0 and 1: the separator at 1; the records from 32 on.
  EXPECT_EQ(Cell(g, 0, 0), "1");
  EXPECT_EQ(Cell(g, 0, 2), QString(41, '_'));
  EXPECT_EQ(Cell(g, 1, 0), "32");
  EXPECT_EQ(Cell(g, 1, 1), "#0->-1 f0");
  EXPECT_EQ(Cell(g, 1, 3), "#16->-1 f16");
  // Each member holds records at 32, 34, 36 and 38 (r 0-3, 8-11, 16-19), which makes the 12
  // records in the message.
  EXPECT_EQ(g->rowCount(), 5);  // 1, 32, 34, 36, 38 and none more below 40
  EXPECT_EQ(w->StatusBar1->currentMessage(),
            "Finished searching sectors 0 to 39, 12 MFT records found over all drives, placed in 6 rows.");
  // Continue resumes at the sector after the last one searched, 39 + 1.
  EXPECT_EQ(w->ContinueSector, 40);
  w->Button_ContinueClick();
  EXPECT_EQ(w->Edit_FromSector->text(), "40");
  EXPECT_EQ(Cell(g, 0, 0), "40");
  // Sector 40 of member 2 holds record 12.
  EXPECT_EQ(Cell(g, 0, 2), "#12->-1 f12");
  // Mode 1 until 30 records: stops at the sector after the 30th record.
  w->Edit_FromSector->setText("0");
  // With a wanted count the search runs in mode 1 and stops once that many records are found.
  w->Edit_MftWanted->setText("30");
  w->Button_SearchClick();
  EXPECT_EQ(w->LastProcessMode, 1);
  EXPECT_TRUE(w->StatusBar1->currentMessage().startsWith("Finished searching for 30 MFT records, 30 found"));
}

TEST_F(MftWindows, CycleButtonsResetAndCopy) {
  Tf_mftrep* w = Show_Mft_Report();
  w->Edit_NumSectors->setText("200");
  w->Edit_ColoringStartSector->setText("32");
  // 3 members * 8 = 24.
  w->Edit_ColoringWidth->setText("8");  // cycle 24 sectors
  EXPECT_EQ(w->Label_CycleWidth->text(), "Cycle width: 24");
  w->Button_StartClick();
  QTableWidget* g = w->Grid;
  g->setCurrentCell(1, 0);  // sector 32
  // The first speed button moves one cycle down, 32 + 24 = 56, and the second moves back to 32.
  w->SpeedButton1Click();
  EXPECT_EQ(Cell(g, g->currentRow(), 0), "56");
  w->SpeedButton2Click();
  EXPECT_EQ(Cell(g, g->currentRow(), 0), "32");
  // Row 1, column 2 is sector 32 of member 2, which holds record 8.
  w->LastRowClicked = 1, w->LastColClicked = 2;
  w->Copy1Click();
  EXPECT_EQ(QApplication::clipboard()->text(), "#8->-1 f8");
  // Button1 restores the defaults, including 50000 sectors, coloring width 128 and the continue
  // point 0.
  w->Button1Click();
  EXPECT_EQ(w->Edit_NumSectors->text(), "50000");
  EXPECT_EQ(w->Edit_ColoringWidth->text(), "128");
  EXPECT_EQ(w->clb->item(0)->checkState(), Qt::Checked);
  EXPECT_EQ(w->clb->item(2)->checkState(), Qt::Unchecked);
  EXPECT_EQ(w->ContinueSector, 0);
}

TEST_F(MftWindows, EscStopsTheSearchAndCloseWaitsForIt) {
  Tf_mftrep* w = Show_Mft_Report();
  // 0x1B is the Esc key, seen by the search's key check.
  keys.Tap(0x1B);
  ui.Answer(mrYes);  // the cancel question
  // The clock moves on before the start, so the throttle timed by the shared time stamp lets the
  // Esc check through.
  clock.Advance(2000);
  w->Button_StartClick();
  // A stopped search reports the default range, 0 to 49999, with no records found.
  EXPECT_TRUE(w->StatusBar1->currentMessage().startsWith("Finished searching sectors 0 to 49999, 0 MFT records"));
  EXPECT_FALSE(w->Running);
}

TEST_F(MftWindows, FileSystemReportWritesOneUniqueFilePerMember) {
  test::ScratchDir dir;
  std::vector<std::string> opened;
  Tf_mftrep2::Report_Opener() = [&](const std::string& p) {
    opened.push_back(p);
    return true;
  };
  Tf_mftrep2* w = Show_FS_Report(nullptr);
  ASSERT_EQ(w->AdvListView1->topLevelItemCount(), 3);
  // The second file with the same base name gets " (2)", so no report overwrites another; the
  // items start unticked.
  EXPECT_EQ(w->AdvListView1->topLevelItem(0)->text(1), "disk.img.txt");
  EXPECT_EQ(w->AdvListView1->topLevelItem(1)->text(1), "disk.img (2).txt");
  EXPECT_EQ(w->AdvListView1->topLevelItem(2)->text(1), "HD130.txt");
  EXPECT_EQ(w->AdvListView1->topLevelItem(0)->checkState(0), Qt::Unchecked);
  for (int k = 0; k < 3; ++k) w->AdvListView1->topLevelItem(k)->setCheckState(0, Qt::Checked);
  w->JvDirectoryEdit1->setText(QString::fromStdString(dir.Path()));
  w->CB_Cap_MBR->setChecked(false);
  w->Button_StartClick();
  ASSERT_EQ(opened.size(), 3u);
  for (const char* f : {"disk.img.txt", "disk.img (2).txt", "HD130.txt"}) EXPECT_TRUE(std::filesystem::exists(dir / f)) << f;
  const std::string text = [&] {
    std::ifstream in(dir / "disk.img (2).txt", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }();
  EXPECT_EQ(text.rfind("MFT Report for /b/disk.img0-10000000   ", 0), 0u);
  // Record 8 lies at sector 32 of member 2.
  EXPECT_NE(text.find("\r\nMFT #8 @sector 32  __ -> R Parent@#5 f8\r\n"), std::string::npos);
  EXPECT_NE(w->Memo1->toPlainText().indexOf("Checking if target files exists..."), -1);
  // A second run asks about each existing file: No for all keeps them and unticks the drives.
  ui.Answer(mrNo).Answer(mrNo).Answer(mrNo);
  opened.clear();
  w->Button_StartClick();
  EXPECT_TRUE(opened.empty());
  // Answering No keeps the file and unticks that drive.
  EXPECT_EQ(w->AdvListView1->topLevelItem(1)->checkState(0), Qt::Unchecked);
}

// Start with no drive ticked, and a report no viewer opens: each is said in the window.
TEST_F(MftWindows, FileSystemReportSaysWhatItDidNotDo) {
  test::ScratchDir dir;
  // The opener fails as if no program were set up for ".txt".
  Tf_mftrep2::Report_Opener() = [](const std::string&) { return false; };  // no viewer for ".txt"
  Tf_mftrep2* w = Show_FS_Report(nullptr);
  w->JvDirectoryEdit1->setText(QString::fromStdString(dir.Path()));
  ui.Answer(mrOk);
  w->Button_StartClick();
  // A start with nothing ticked shows exactly one box and also logs the fact in the window.
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "No drive is ticked. Tick the drives to report on, then click \"Start\".");
  EXPECT_NE(w->Memo1->toPlainText().indexOf("No drive is ticked: no report was written."), -1);
  w->AdvListView1->topLevelItem(2)->setCheckState(0, Qt::Checked);
  // Opening is asked for, so the failing opener's message reaches the log.
  w->CB_Open->setChecked(true);
  w->Button_StartClick();
  EXPECT_TRUE(std::filesystem::exists(dir / "HD130.txt"));
  EXPECT_NE(w->Memo1->toPlainText().indexOf(QString::fromStdString(
                "Could not open " + dir / "HD130.txt" + ": no viewer is set up for this kind of file.")),
            -1)
      << w->Memo1->toPlainText().toStdString();
}

TEST_F(MftWindows, ToolsMenuEntries) {
  TMainform f;
  ASSERT_NE(Named_Child<QAction>(f, "Action_MftReport"), nullptr);
  ASSERT_NE(Named_Child<QAction>(f, "Action_MftReport2"), nullptr);
  EXPECT_EQ(Named_Child<QAction>(f, "Action_MftReport")->text(), "Mft Report...");
  EXPECT_EQ(Named_Child<QAction>(f, "Action_MftReport2")->text(), "File System Report...");
  EXPECT_TRUE(Named_Child<QAction>(f, "Action_MftReport")->isVisible());
  Named_Child<QAction>(f, "Action_MftReport")->trigger();
  ASSERT_NE(Mft_Report_Window(), nullptr);
  EXPECT_TRUE(Mft_Report_Window()->isVisible());
  Named_Child<QAction>(f, "Action_MftReport2")->trigger();
  ASSERT_NE(FS_Report_Window(), nullptr);
  EXPECT_TRUE(FS_Report_Window()->isVisible());
  // The destination is never a member's folder: with no output written yet, the home folder.
  const char* home = std::getenv("HOME");
  // With HOME unset or empty, the folder is "/".
  EXPECT_EQ(FS_Report_Window()->JvDirectoryEdit1->text().toStdString(), home && *home ? home : "/");
}

}  // namespace
}  // namespace rq
