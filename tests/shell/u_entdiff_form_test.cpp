// The entropy-difference window offscreen: the drive list, the checks of its inputs (decimal
// comma, threshold range, powers of two, a last sector past the drive's end), a run that projects
// the block size of a member, the details report in a private temporary file opened in the
// viewer, the stops, and the main window's expert entry.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "analysis/process.h"
#include "analysis/process_entdiff.h"
#include "analysis/recovery.h"
#include "analysis/u_chkorder_wizard.h"
#include "foundation/Subs.h"
#include "shell/expertmode.h"
#include "shell/main.h"
#include "shell/tool_members.h"
#include "shell/u_entdiff_form.h"
#include "shell/u_viewtext.h"
#include "support/fake_chkorder_controls.h"
#include "support/fake_keystate.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;
using test::Tool_Member;

class EntdiffWindow : public ::testing::Test {
 protected:
  // Each test starts from reset time stamps, so nothing left by a previous test shapes its timing.
  void SetUp() override { Reset_Time_Stamps(); }
  void TearDown() override {
    // Deletes each report that Start recorded, so the temporary details files never outlive the
    // test; then the viewer and the recovery state are released for the next test.
    for (const std::string& f : files) std::filesystem::remove(f);
    Free_Viewtext();
    Reset_Recovery();
  }
  // Member m cut into blocks of Block sectors from sector 0, each block of its own kind of
  // content (2 to 256 byte values), as consecutive blocks of an array are unrelated.
  static void Blocks(int m, int block) {
    // Seeding with m*7+1 gives each member its own content that repeats from run to run, e.g. seed
    // 15 for member 2.
    std::mt19937 rng(static_cast<unsigned>(m) * 7 + 1);
    MemDrive& d = Tool_Member(m);
    // Fewer distinct byte values give lower entropy, so neighbouring blocks usually differ in
    // entropy and the block boundaries become visible to the analysis.
    const int kinds[] = {2, 4, 16, 64, 256};
    // This value never reaches a sector: sector 0 is a block boundary, so a kind is drawn before
    // the first byte is written.
    int k = 2;
    for (int64_t s = 0; s < d.Total_Sectors(); ++s) {
      // A new kind is drawn at each multiple of block, e.g. sectors 0, 128, 256 for block 128; two
      // neighbouring blocks may draw the same kind.
      if (s % block == 0) k = kinds[rng() % 5];
      // Each of the 512 bytes of the sector takes a value from 0 to k-1.
      for (int b = 0; b < 512; ++b) d.Raw(s)[b] = static_cast<uint8_t>(rng() % k);
    }
  }
  // Presses Start and records the report path for TearDown; a refused input leaves the path empty,
  // so nothing is recorded.
  void Start(Tf_entdiff& w) {
    w.Button_StartClick();
    if (!w.Details_File().empty()) files.push_back(w.Details_File());
  }
  // Gives the scripted answers to message boxes and records each box shown, with its text and
  // buttons.
  test::ScriptedUi ui;
  std::vector<std::string> files;
};

// The position is the number between "Drive " and the colon; the lowercase prefix, a missing
// number or colon, an empty entry and a number too large for int32 all give -1.
TEST(EntdiffEntry, PositionIsTheNumberAfterDriveUpToTheColon) {
  struct Case {
    const char* entry;
    int32_t pos;
  } cases[] = {{"Drive 1: /x/a.img", 1},  {"Drive 16: C:", 16}, {"Drive 0: x", 0}, {"Drive x: a", -1},
               {"Drive : a", -1},          {"Drive 12", -1},     {"", -1},          {"Drive 99999999999: a", -1},
               {"drive 1: a", -1}};
  // The entry is printed with a failure, so it shows which case broke.
  for (const Case& c : cases) EXPECT_EQ(Entdiff_Entry_Position(c.entry), c.pos) << c.entry;
}

TEST_F(EntdiffWindow, DriveListHoldsThePresentMembers) {
  test::Make_Tool_Members(3, 1234, 2);
  Tf_entdiff w;
  EXPECT_EQ(w.windowTitle(), "Differential Entropy Analysis");
  // Stale text is put in the result label to check that filling the list clears it.
  w.HTMLabel1->setText("old");
  w.Fill_Drive_List();
  ASSERT_EQ(w.CB_Drive->count(), 2);
  EXPECT_EQ(w.CB_Drive->itemText(0), "Drive 1: /x/disk1.img");
  EXPECT_EQ(w.CB_Drive->itemText(1), "Drive 3: /x/disk3.img");
  EXPECT_EQ(w.CB_Drive->currentIndex(), 0);
  // The info line belongs to the first entry, which is selected by default.
  EXPECT_EQ(w.Label_DriveInfo->text().toStdString(), "1234 sectors (" + Tool_Member(1).Info_GB() + ")");
  EXPECT_TRUE(w.HTMLabel1->text().isEmpty());
  EXPECT_EQ(w.CB_FromBS->currentText(), "16");
  EXPECT_EQ(w.CB_ToBS->currentText(), "1024");
  // The powers of two from 2^0 to 2^12 make 13 entries.
  EXPECT_EQ(w.CB_ToBS->count(), 13);  // 1 .. 4096
  // The default last sector is the member's size less one: 1234 - 1 = 1233.
  EXPECT_EQ(w.Edit_ToSector->text(), "1233") << "the default range ends with the member";
  EXPECT_EQ(w.Edit_Threshold->text(), "2");
}

TEST_F(EntdiffWindow, InputsThatCannotRunShowTheirErrorAndStartNothing) {
  test::Make_Tool_Members(2, 6000);
  // The comma is read as a point, so "0,5" is 0.5, below 1, and "10,5" is 10.5, above 10; block
  // sizes 12, 0, -8 and "abc" are each refused.
  struct Case {
    const char* from_bs;
    const char* to_bs;
    const char* threshold;
    const char* text;
  } cases[] = {
      {"12", "1024", "2", "Block size must be a power of 2"},
      {"8", "0", "2", "Block size must be a power of 2"},
      {"8", "-8", "2", "Block size must be a power of 2"},
      {"abc", "1024", "2", "Block size must be a power of 2"},
      {"8", "1024", "0,5", "Threshold must be between 1 and 10"},
      {"8", "1024", "10,5", "Threshold must be between 1 and 10"},
      {"8", "1024", "x", "Threshold must be between 1 and 10"},
      {"8", "1024", "", "Threshold must be between 1 and 10"},
  };
  for (const Case& c : cases) {
    Tf_entdiff w;
    w.Fill_Drive_List();
    // 5000 lies inside the 6000-sector member, so only the block size or the threshold can fail.
    w.Edit_ToSector->setText("5000");
    w.CB_FromBS->setCurrentText(c.from_bs);
    w.CB_ToBS->setCurrentText(c.to_bs);
    w.Edit_Threshold->setText(c.threshold);
    ui.Answer(mrCancel);
    Start(w);
    ASSERT_FALSE(ui.Calls().empty());
    EXPECT_EQ(ui.Calls().back().Text, c.text) << c.threshold << " " << c.from_bs << " " << c.to_bs;
    // An error box offers only Cancel, and after it no result is shown and no report is written.
    EXPECT_EQ(ui.Calls().back().Buttons, Btn(mbCancel));
    EXPECT_TRUE(w.HTMLabel1->text().isEmpty());
    EXPECT_TRUE(w.Details_File().empty());
  }
  // A member position that is no longer among the members.
  Tf_entdiff w;
  w.Fill_Drive_List();
  // With no members left, the listed position 1 no longer names a drive, and the error box gives
  // that position.
  CurNoDrives = 0;
  ui.Answer(mrCancel);
  Start(w);
  EXPECT_EQ(ui.Calls().back().Text, "Invalid drive number: 1");
}

TEST_F(EntdiffWindow, DecimalCommaIsReadAsAPoint) {
  test::Make_Tool_Members(1, 3000);
  Tf_entdiff w;
  w.Fill_Drive_List();
  w.Edit_ToSector->setText("2000");
  // 2,5 is read as 2.5, which is in range: no box is shown and the run writes its report.
  w.Edit_Threshold->setText("2,5");
  Start(w);
  EXPECT_TRUE(ui.Calls().empty());
  ASSERT_FALSE(w.Details_File().empty());
  std::ifstream in(w.Details_File());
  std::stringstream report;
  report << in.rdbuf();
  // The first 32 characters are the header line with its CRLF.
  EXPECT_EQ(report.str().substr(0, 32), "Entropy Difference for drive 1\r\n");
}

TEST_F(EntdiffWindow, LastSectorPastTheEndAsksYesCancelOrIgnore) {
  test::Make_Tool_Members(1, 3000);
  // The member has 3000 sectors, so the last valid sector is 2999 and any typed value from 3000 up
  // asks this question.
  const std::string question = "\"to\" sector is out of range. Fix it?";
  {
    Tf_entdiff w;  // Cancel: nothing runs
    w.Fill_Drive_List();
    w.Edit_ToSector->setText("3000");
    ui.Answer(mrCancel);
    Start(w);
    EXPECT_EQ(ui.Calls().back().Text, question);
    EXPECT_EQ(ui.Calls().back().Buttons, Btns(mbYes, mbCancel, mbIgnore));
    EXPECT_TRUE(w.Details_File().empty());
    // Cancel leaves the typed value as it was.
    EXPECT_EQ(w.Edit_ToSector->text(), "3000");
  }
  {
    Tf_entdiff w;  // Yes: the last sector, also in the edit
    w.Fill_Drive_List();
    w.Edit_ToSector->setText("50000");
    ui.Answer(mrYes);
    Start(w);
    // Yes writes the last sector, 3000 - 1, into the edit before the run.
    EXPECT_EQ(w.Edit_ToSector->text(), "2999");
    EXPECT_FALSE(w.Details_File().empty());
  }
  {
    Tf_entdiff w;  // Ignore: runs with the typed sector; the sectors past the end read as zeros
    w.Fill_Drive_List();
    w.Edit_ToSector->setText("4000");
    ui.Answer(mrIgnore);
    Start(w);
    EXPECT_EQ(w.Edit_ToSector->text(), "4000");
    EXPECT_FALSE(w.Details_File().empty());
  }
  // Exactly one question per start: no other box appeared in the three runs.
  EXPECT_EQ(ui.Calls().size(), 3u);
}

TEST_F(EntdiffWindow, ProjectsTheBlockSizeAndOpensTheDetailsInTheViewer) {
  test::Make_Tool_Members(2, 20000);
  Blocks(2, 128);
  // A value set before the run, to check afterwards that the run does not change the array start.
  CurRaidStart = 2048;
  Tf_entdiff w;
  w.Fill_Drive_List();
  // Index 1 is the second entry, member 2, whose content has 128-sector blocks.
  w.CB_Drive->setCurrentIndex(1);
  w.Edit_ToSector->setText("19999");
  Start(w);
  // The label names block size 128 and start sectors at multiples of 128, followed by a link to
  // the details.
  EXPECT_EQ(w.HTMLabel1->text().toStdString(),
            "Projection: <b>BlockSize</b> is 128, <b>StartSector</b> is 0 or 128 or 256 or 384 or 512...   "
            "<a href=\"details\">Details...</a>");
  EXPECT_EQ(CurRaidStart, 2048);
  // After the run the window is back at rest: the button reads "&Start" again, Cancel is enabled
  // and the progress text is empty.
  EXPECT_EQ(w.Button_Start->text(), "&Start");
  EXPECT_TRUE(w.Button_Cancel->isEnabled());
  EXPECT_TRUE(w.Label_Progress->text().isEmpty());
  ASSERT_FALSE(w.Details_File().empty());
  struct stat st {};
  ASSERT_EQ(::stat(w.Details_File().c_str(), &st), 0);
  // Mode 0600: only the owner can read or write the report.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // private to the user
  std::ifstream in(w.Details_File());
  std::stringstream report;
  report << in.rdbuf();
  // The report gives the same projection in plain text, with the start sectors as 0+n*128.
  EXPECT_NE(report.str().find("Projection: BlockSize=128, StartSector=0+n*128\r\n"), std::string::npos);

  const std::string first = w.Details_File();
  // Following the link opens the viewer with the report loaded.
  w.HTMLabel1LinkClick("details");
  ASSERT_NE(f_viewtext(), nullptr);
  EXPECT_TRUE(f_viewtext()->isVisible());
  EXPECT_NE(f_viewtext()->Memo1->toPlainText().toStdString().find("Projection: BlockSize=128"), std::string::npos);
  // Each run leaves a new report.
  Start(w);
  EXPECT_NE(w.Details_File(), first);
}

// Left at its defaults, the window answers for a member what the wizard's pre-test answers.
TEST_F(EntdiffWindow, DefaultsGiveTheWizardsAnswer) {
  test::Make_Tool_Members(1, 20000);
  Blocks(1, 128);
  test::FakeChkorderControls controls;
  TChkorderWizard wizard{controls};
  // The pre-test runs at threshold 2.0, the same value the window starts with, so both work on the
  // same terms.
  ASSERT_TRUE(wizard.Legacy_Pretest(100000, 2.0));
  ASSERT_TRUE(wizard.ProjectionResults.at(0).Found);
  // The caches are cleared, so the window's answer comes from its own run and not from values left
  // by the pre-test.
  Reset_Entropy_Caches();
  Tf_entdiff w;
  w.Fill_Drive_List();
  Start(w);
  // The window's label must equal the wizard's result text after the same conversion to HTML.
  EXPECT_EQ(w.HTMLabel1->text().toStdString(), Entdiff_Result_Html(wizard.ProjectionResults[0].Text()));
  EXPECT_NE(w.HTMLabel1->text().indexOf("<b>BlockSize</b> is 128,"), -1) << w.HTMLabel1->text().toStdString();
}

TEST_F(EntdiffWindow, EscOrStartDuringTheRunStopsItWithNoProjection) {
  test::Make_Tool_Members(1, 6000);
  Blocks(1, 128);
  // Checked after the stopped run to show that a stop does not change the array start.
  CurRaidStart = 64;
  {
    Tf_entdiff w;
    w.Fill_Drive_List();
    w.Edit_ToSector->setText("5999");
    test::FakeKeyState keys;
    keys.Tap(VK_ESCAPE);  // seen by the first progress step
    ui.Answer(mrYes);     // "Do you want to cancel?"
    Start(w);
    EXPECT_EQ(w.HTMLabel1->text().toStdString(),
              "Projection: NONE, data is inconclusive. <a href=\"details\">Details...</a>");
    // After a stop the window is idle with its stop flag cleared, so the next run is not stopped
    // at once.
    EXPECT_FALSE(w.Is_Running());
    EXPECT_FALSE(w.Stop_Requested());
    EXPECT_EQ(w.Button_Start->text(), "&Start");
    EXPECT_EQ(CurRaidStart, 64);
  }
  {
    Tf_entdiff w;
    w.Fill_Drive_List();
    w.Edit_ToSector->setText("5999");
    w.show();
    // The zero-delay timer fires only while the run processes events, which lets the lambda see
    // the window mid-run.
    bool runningSeen = false, stayed = false;
    QTimer::singleShot(0, &w, [&] {
      // During a run the Start button reads "Stop" and Cancel is disabled.
      runningSeen = w.Is_Running() && w.Button_Start->text() == "Stop" && !w.Button_Cancel->isEnabled();
      w.reject();  // Esc or the close box: the run stops, the window stays
      stayed = w.isVisible();
      // Pressing Start during the run also stops it; the run ends with no projection.
      w.Button_StartClick();
    });
    Start(w);
    EXPECT_TRUE(runningSeen);
    EXPECT_TRUE(stayed);
    EXPECT_EQ(w.HTMLabel1->text().toStdString(),
              "Projection: NONE, data is inconclusive. <a href=\"details\">Details...</a>");
    EXPECT_TRUE(w.isVisible());
  }
}

TEST_F(EntdiffWindow, MainWindowEntryOpensTheWindowInExpertMode) {
  test::Make_Tool_Members(2, 100);
  TMainform f;
  QAction* a = f.findChild<QAction*>("Action_EntropyDifference");
  ASSERT_NE(a, nullptr);
  f.Action_EntropyDifferenceExecute();  // not in expert mode: nothing opens
  // Without expert mode the action creates no window at all.
  EXPECT_EQ(Entdiff_Form(), nullptr);
  ExpertMode = true;
  int entries = -1;
  // The modal window blocks inside the action, so the timer inspects it and closes it from within
  // the event loop.
  QTimer::singleShot(0, [&] {
    auto* w = qobject_cast<Tf_entdiff*>(QApplication::activeModalWidget());
    ASSERT_NE(w, nullptr);
    entries = w->CB_Drive->count();
    w->Button_Cancel->click();
  });
  f.Action_EntropyDifferenceExecute();
  // Cleared at once, so later tests do not run in expert mode.
  ExpertMode = false;
  EXPECT_EQ(entries, 2);
  // The window outlives the action and is deleted here.
  delete Entdiff_Form();
}

}  // namespace
}  // namespace rq
