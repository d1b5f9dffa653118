// The drive survey window offscreen: defaults and the coupled edits, rows from the open members,
// runs over the checked rows only, refused settings, the buttons and Esc during a run, a close
// or a change of members between two drives, the classification button, the context menu, and
// the main window's entry.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTreeWidget>
#include <random>

#include "analysis/recovery.h"
#include "analysis/u_drivesurvey_topo.h"
#include "foundation/Subs.h"
#include "shell/expertmode.h"
#include "shell/main.h"
#include "shell/tool_members.h"
#include "shell/u_drivesurvey_form.h"
#include "support/fake_keystate.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::MemDrive;
using test::Tool_Member;

class SurveyWindow : public ::testing::Test {
 protected:
  // Resets the time stamps before each test so that runs start from the same state.
  void SetUp() override { Reset_Time_Stamps(); }
  void TearDown() override {
    // Recovery state is reset after every test, including one that fails partway.
    Reset_Recovery();
  }
  // Member m: random bytes over [Phase, Phase + Block) of every period P, bytes of four values
  // elsewhere.
  static void Periodic(int m, int p, int block, int phase) {
    // Seeded with the member number, so every member gets its own byte stream and each test run
    // sees the same bytes.
    std::mt19937 rng(static_cast<unsigned>(m));
    MemDrive& d = Tool_Member(m);
    for (int64_t s = 0; s < d.Total_Sectors(); ++s) {
      // Position of sector s inside its period, kept non-negative for sectors before the phase.
      // For example, with p = 64, phase = 5 and s = 2: (2 - 5) % 64 is -3, adding 64 gives 61, so
      // r = 61. That is not below a block of 16, so the sector gets low-value bytes.
      const int64_t r = ((s - phase) % p + p) % p;
      // Each of the 512 bytes of a sector is a full random byte inside the block, and a value of 0
      // to 3 outside it.
      for (int k = 0; k < 512; ++k) d.Raw(s)[k] = static_cast<uint8_t>(r < block ? rng() : rng() % 4);
    }
  }
  // Splits the log on newlines. An empty memo gives one empty string, not an empty vector.
  static std::vector<std::string> Lines(const QPlainTextEdit* m) {
    std::vector<std::string> l;
    for (const QString& s : m->toPlainText().split('\n')) l.push_back(s.toStdString());
    return l;
  }
  // Reads a cell of a top-level row. Rows and columns are counted from 0, and column 0 holds the
  // drive name.
  static std::string Cell(const Tf_drivesurvey& w, int row, int col) {
    return w.AdvListView1->topLevelItem(row)->text(col).toStdString();
  }
  // Sets the check box in column 0, which decides whether the row takes part in a run.
  static void Check(Tf_drivesurvey& w, int row, bool on) {
    w.AdvListView1->topLevelItem(row)->setCheckState(0, on ? Qt::Checked : Qt::Unchecked);
  }
  // Queued answers for the message boxes, plus a record of the calls and beeps that the tests
  // read.
  test::ScriptedUi ui;
};

TEST_F(SurveyWindow, DefaultsAndTheCoupledEdits) {
  test::Make_Tool_Members(1, 16);
  Tf_drivesurvey w;
  EXPECT_EQ(w.windowTitle(), "Drive Survey");
  EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());  // the designed text is gone
  EXPECT_EQ(w.Edit_FromSector->text(), "0");
  EXPECT_EQ(w.Edit_ToSector->text(), "100000000");
  EXPECT_EQ(w.Edit_NumIterations->text(), "100");
  // The default sample length is shown with thousands separators.
  EXPECT_EQ(w.Label_SampleLength->text(), "1,720,320");
  struct Case {
    const char* seed;
    const char* increment;
    bool enabled;
  } cases[] = {{"5", "n/a", false}, {"-1", "-1", true}, {"abc", "n/a", false},
               {"0", "n/a", false}, {"-7", "-1", true}, {"99999999999", "n/a", false}};
  // A negative seed, such as -1 or -7, sets the increment to -1 and enables it. A seed that is
  // positive, zero, non-numeric or too large shows "n/a" and disables the increment.
  for (const Case& c : cases) {
    w.Edit_RandSeed->setText(c.seed);
    EXPECT_EQ(w.Edit_Increment->text().toStdString(), c.increment) << c.seed;
    EXPECT_EQ(w.Edit_Increment->isEnabled(), c.enabled) << c.seed;
  }
  // The sample length is evaluated as an expression. Text that cannot be parsed, division by zero
  // and overflow all show "0", and a negative result is shown as it is.
  for (auto [text, shown] : std::vector<std::pair<const char*, const char*>>{
           {"abc", "0"}, {"2*1024", "2,048"}, {"1/0", "0"}, {"9999999999*9999999999*9999999999", "0"}, {"-3", "-3"}}) {
    w.Edit_SampleLength->setText(text);
    EXPECT_EQ(w.Label_SampleLength->text().toStdString(), shown) << text;
  }
}

TEST_F(SurveyWindow, RowsComeFromTheOpenMembersAndAreRebuiltOnEveryShow) {
  // Only disk1 and disk3 become rows, so this call leaves two members open out of three.
  test::Make_Tool_Members(3, 2000, 2);
  Show_Drive_Survey();
  Tf_drivesurvey* w = Drive_Survey_Form();
  ASSERT_NE(w, nullptr);
  EXPECT_FALSE(w->isModal());
  ASSERT_EQ(w->AdvListView1->topLevelItemCount(), 2);
  // Column 0 joins the path, the sector count with separators, and Info_XX in parentheses.
  EXPECT_EQ(Cell(*w, 0, 0), "/x/disk1.img 2,000 sectors (" + Tool_Member(1).Info_XX() + ")");
  EXPECT_NE(Tool_Member(1).Info_XX().find("KB"), std::string::npos) << "a small member in a unit that fits it";
  EXPECT_EQ(Cell(*w, 1, 0).substr(0, 12), "/x/disk3.img");
  // The result columns 1 to 3 start as "N/A".
  for (int c = 1; c <= 3; ++c) EXPECT_EQ(Cell(*w, 1, c), "N/A");
  EXPECT_EQ(w->AdvListView1->topLevelItem(0)->checkState(0), Qt::Checked);
  // Every column title shows whole.
  QApplication::processEvents();
  const QHeaderView* head = w->AdvListView1->header();
  for (int c = 0; c < head->count(); ++c) EXPECT_GE(head->sectionSize(c), head->sectionSizeHint(c)) << c;
  // The log line written before the second show must survive it, even though the rows are rebuilt
  // for the single new member.
  w->Log("kept");
  test::Make_Tool_Members(1, 100);
  Show_Drive_Survey();
  EXPECT_EQ(Drive_Survey_Form(), w);  // created once
  ASSERT_EQ(w->AdvListView1->topLevelItemCount(), 1);
  EXPECT_EQ(Lines(w->Memo1), std::vector<std::string>{"kept"});
  delete w;
}

TEST_F(SurveyWindow, TopologyRunsOnTheCheckedRowsOnly) {
  // Each member has kTopoWindow + 100 sectors, enough for one topology window.
  test::Make_Tool_Members(2, kTopoWindow + 100);
  // Member 1 has 16-sector blocks in a period of 64, and 64 / 16 gives 4 drives, so the expected
  // cell is "16/4".
  Periodic(1, 64, 16, 5);
  Periodic(2, 96, 32, 0);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  // The unchecked row is preset to "old" so the test can tell that the run left it alone.
  w.AdvListView1->topLevelItem(1)->setText(Tf_drivesurvey::colTopo, "old");
  Check(w, 1, false);
  w.Button_RunTopoRetrievalClick();
  EXPECT_EQ(Cell(w, 0, Tf_drivesurvey::colTopo), "16/4");
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "old");
  // A topology run writes only its own column; the FFT column stays "N/A".
  EXPECT_EQ(Cell(w, 0, Tf_drivesurvey::colFft), "N/A");
  const auto log = Lines(w.Memo1);
  // The log lists only the checked drive, between the title and the line that starts the
  // retrieval.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "Retrieving RAID-5 topology for drives:");
  EXPECT_EQ(log[1], "/x/disk1.img");
  EXPECT_EQ(log[2].substr(0, 24), "Creating Topo Retrieval ");
  EXPECT_EQ(w.StatusBar1->currentMessage(), "DONE");
  EXPECT_TRUE(w.Button_RunTopoRetrieval->isEnabled());

  // Now the second drive alone: 32-sector blocks in a period of three.
  Check(w, 0, false);
  Check(w, 1, true);
  w.AdvListView1->topLevelItem(0)->setText(Tf_drivesurvey::colTopo, "kept");
  w.Button_RunTopoRetrievalClick();
  EXPECT_EQ(Cell(w, 0, Tf_drivesurvey::colTopo), "kept");
  // A period of 96 with 32-sector blocks gives 96 / 32 = 3 drives.
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "32/3");
}

TEST_F(SurveyWindow, FftCellShowsPeriodBlockSizeAndPhaseOrNA) {
  // Each member has four windows of 3072 sectors plus 10 more; member 2 is left as it was made.
  test::Make_Tool_Members(2, 4 * 3072 + 10);
  Periodic(1, 48, 16, 7);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  // 3*1024 evaluates to a window of 3072 sectors.
  w.Edit_SampleLength->setText("3*1024");
  w.Button_RunFFTAnalysisClick();
  const std::string cell = Cell(w, 0, Tf_drivesurvey::colFft);
  // The cell begins with period 48 and block size 16, taken from the Periodic call on member 1.
  EXPECT_EQ(cell.substr(0, 6), "48/16(") << cell;
  // The cell ends with the phase 7, placed after the "|".
  EXPECT_EQ(cell.substr(cell.size() - 6), "|7/23)") << cell;
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colFft), "none found");  // all zeros: it ran and found no structure
  EXPECT_EQ(Lines(w.Memo1)[0], "Analysing FFT for drives:");
  EXPECT_EQ(w.StatusBar1->currentMessage(), "DONE");
}

// The default window (1,720,320 sectors) is longer than a small member: it is clipped to the
// member, which the log says, and the member still gets its answer.
TEST_F(SurveyWindow, FftWindowLongerThanTheMemberIsClipped) {
  // 3073 sectors: the log reports that the window is clipped to 3072 sectors.
  test::Make_Tool_Members(1, 3073);
  Periodic(1, 48, 16, 7);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  w.Button_RunFFTAnalysisClick();
  const std::string cell = Cell(w, 0, Tf_drivesurvey::colFft);
  EXPECT_EQ(cell.substr(0, 6), "48/16(") << cell;
  EXPECT_NE(w.Memo1->toPlainText().indexOf("The FFT window of 1,720,320 sectors is longer than /x/disk1.img holds from "
                                            "sector 0 on (3,073 sectors): clipped to 3,072 sectors.\n"),
            -1)
      << w.Memo1->toPlainText().toStdString();
  // No "NO ITERATION" line means the clipped window still produced a run.
  EXPECT_EQ(w.Memo1->toPlainText().indexOf("NO ITERATION"), -1);
}

TEST_F(SurveyWindow, SettingsThatCannotRunAreRefusedBeforeAnything) {
  test::Make_Tool_Members(1, 4000);
  struct Case {
    bool fft;
    const char* seed;
    const char* increment;
    const char* length;
    const char* from;
    const char* to;
    const char* text;
  } cases[] = {
      {true, "-1", "-1", "abc", "0", "9", "SampleLength must lie between 1 and 16,777,216 sectors (is 0)"},
      {true, "-1", "-1", "0", "0", "9", "SampleLength must lie between 1 and 16,777,216 sectors (is 0)"},
      {true, "-1", "-1", "-4096", "0", "9", "SampleLength must lie between 1 and 16,777,216 sectors (is -4096)"},
      {true, "-1", "-1", "1024*1024*1024*1024", "0", "9",
       "SampleLength must lie between 1 and 16,777,216 sectors (is 1099511627776)"},
      {true, "-1", "0", "4096", "0", "9", "Increment must be at least 1 sector, or -1 for one window (is 0)"},
      {false, "-1", "0", "4096", "0", "9", "Increment must be at least 1 sector, or -1 for one window (is 0)"},
      {false, "-1", "-3", "x", "0", "9", "Increment must be at least 1 sector, or -1 for one window (is -3)"},
      {false, "-1", "-1", "x", "-5", "9", "First sector must not be negative (is -5)"},
      {false, "-1", "-1", "x", "10", "9", "Sector range 10-9 is empty"},
  };
  for (const Case& c : cases) {
    Tf_drivesurvey w;
    w.Fill_Drive_List();
    w.Edit_RandSeed->setText(c.seed);
    w.Edit_Increment->setText(c.increment);
    w.Edit_SampleLength->setText(c.length);
    w.Edit_FromSector->setText(c.from);
    w.Edit_ToSector->setText(c.to);
    // Queues the OK that dismisses the refusal message.
    ui.Answer(mrOk);
    if (c.fft)
      w.Button_RunFFTAnalysisClick();
    else
      w.Button_RunTopoRetrievalClick();
    // The last message box shown carries the refusal text.
    ASSERT_FALSE(ui.Calls().empty());
    EXPECT_EQ(ui.Calls().back().Text, c.text);
    // A refused setting writes no log line, leaves the row unchanged and keeps the buttons
    // enabled.
    EXPECT_TRUE(w.Memo1->toPlainText().isEmpty()) << c.text;
    EXPECT_EQ(Cell(w, 0, 1), "N/A");
    EXPECT_TRUE(w.Button_RunFFTAnalysis->isEnabled());
  }
  // Random windows do not use the increment: "n/a" does not stop them, and the topology
  // retrieval does not use the sample length.
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  // Seed 3 turns the increment to "n/a", and the topology run still goes through.
  w.Edit_RandSeed->setText("3");
  w.Edit_SampleLength->setText("abc");
  w.Button_RunTopoRetrievalClick();
  // "UNKNOWN" is the answer of a finished run, not a refusal.
  EXPECT_EQ(Cell(w, 0, Tf_drivesurvey::colTopo), "UNKNOWN");
  EXPECT_EQ(w.StatusBar1->currentMessage(), "DONE");
}

TEST_F(SurveyWindow, DuringARunTheButtonsAreOffAndEscIsForTheAnalysis) {
  test::Make_Tool_Members(3, 200);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  w.show();
  int seen = 0;
  // The hook runs after each drive of a run; with three members it runs three times.
  w.OnDriveDone = [&] {
    ++seen;
    EXPECT_TRUE(w.Is_Running());
    EXPECT_FALSE(w.Button_RunFFTAnalysis->isEnabled());
    EXPECT_FALSE(w.Button_RunTopoRetrieval->isEnabled());
    EXPECT_FALSE(w.Button_RunRaid5Classification->isEnabled());
    // Started from inside the hook, the click finds a run in progress and returns without starting
    // another.
    w.Button_RunFFTAnalysisClick();  // a click handled between two drives starts nothing
    w.reject();                       // Esc does not close the window during a run
    EXPECT_TRUE(w.isVisible());
  };
  w.Button_RunTopoRetrievalClick();
  EXPECT_EQ(seen, 3);
  int titles = 0;
  // rfind with position 0 tests for the prefix "Analysing FFT". Finding no such line shows that
  // the nested click never started an FFT run.
  for (const auto& l : Lines(w.Memo1)) titles += l.rfind("Analysing FFT", 0) == 0;
  EXPECT_EQ(titles, 0);
  EXPECT_FALSE(w.Is_Running());
  EXPECT_TRUE(w.Button_RunFFTAnalysis->isEnabled());
  // Once Is_Running is false, reject hides the window as usual.
  w.reject();  // after the run Esc closes again
  EXPECT_FALSE(w.isVisible());
}

TEST_F(SurveyWindow, ClosingBetweenTwoDrivesStopsTheRunAndKeepsTheRowsNotDone) {
  test::Make_Tool_Members(3, 200);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  w.show();
  // Row 2 is preset so the test can show that the stopped run never reached it.
  w.AdvListView1->topLevelItem(2)->setText(Tf_drivesurvey::colTopo, "before");
  // Closing after the first drive ends the run.
  w.OnDriveDone = [&] { w.close(); };
  w.Button_RunTopoRetrievalClick();
  EXPECT_FALSE(w.isVisible());
  // Only row 0 was finished; rows 1 and 2 keep what they had.
  EXPECT_EQ(Cell(w, 0, Tf_drivesurvey::colTopo), "UNKNOWN");
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "N/A");
  EXPECT_EQ(Cell(w, 2, Tf_drivesurvey::colTopo), "before");
  EXPECT_EQ(w.StatusBar1->currentMessage(), "Stopped");
  EXPECT_FALSE(w.Is_Running());
}

TEST_F(SurveyWindow, EscConfirmedStopsTheRunAndLeavesTheRowsNotDone) {
  test::Make_Tool_Members(2, kTopoWindow);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  for (int r = 0; r < 2; ++r) w.AdvListView1->topLevelItem(r)->setText(Tf_drivesurvey::colTopo, "before");
  test::FakeKeyState keys;
  // The Escape tap is seen while the first drive runs; mrYes answers the cancel question.
  keys.Tap(VK_ESCAPE);
  ui.Answer(mrYes);  // "Do you want to cancel?"
  w.Button_RunTopoRetrievalClick();
  EXPECT_EQ(Cell(w, 0, Tf_drivesurvey::colTopo), "before");
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "before");
  // The status keeps the progress message from sector 0, with no "DONE" after it.
  EXPECT_EQ(w.StatusBar1->currentMessage(), "Please wait, current sector: 0");  // no "DONE"
  EXPECT_FALSE(w.Is_Running());
  EXPECT_TRUE(w.Button_RunTopoRetrieval->isEnabled());
  // The next run goes through.
  w.Button_RunTopoRetrievalClick();
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "UNKNOWN");
  EXPECT_EQ(w.StatusBar1->currentMessage(), "DONE");
}

TEST_F(SurveyWindow, MembersClosedDuringARunAreNeverTouched) {
  test::Make_Tool_Members(3, 200);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  w.OnDriveDone = [&] {
    // Clearing the open members and their count in the hook makes the run see a changed member set
    // before the next drive.
    CurDrives.Clear();  // the members are closed in the main window meanwhile
    CurOpenCount = 0;
  };
  w.Button_RunFFTAnalysisClick();
  // The rows are rebuilt from the members that are open now, which is none.
  EXPECT_EQ(w.AdvListView1->topLevelItemCount(), 0);  // rebuilt from what is open now
  EXPECT_EQ(Lines(w.Memo1).back(), "The open members changed: the list was rebuilt and the run ended.");
  EXPECT_NE(w.StatusBar1->currentMessage(), "DONE");
  // Members reopened while the window stayed open: the next run starts from fresh rows.
  test::Make_Tool_Members(2, 200);
  w.OnDriveDone = nullptr;
  w.Button_RunTopoRetrievalClick();
  EXPECT_EQ(w.AdvListView1->topLevelItemCount(), 2);
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "UNKNOWN");
  EXPECT_EQ(w.StatusBar1->currentMessage(), "DONE");
}

TEST_F(SurveyWindow, ClassificationOnlyBeepsAndTheMenuChecksAndEditsRows) {
  test::Make_Tool_Members(3, 100);
  Tf_drivesurvey w;
  w.Fill_Drive_List();
  // The classification button beeps once and changes no cell and no log.
  w.Button_RunRaid5ClassificationClick();
  EXPECT_EQ(ui.Beeps(), 1);
  EXPECT_EQ(Cell(w, 0, Tf_drivesurvey::colRaid5), "N/A");
  EXPECT_TRUE(w.Memo1->toPlainText().isEmpty());

  w.AdvListView1->setCurrentItem(w.AdvListView1->topLevelItem(1));
  // Leaves only the current row, row 1, checked.
  w.Check_Only_Current();
  // Builds a string of the check states, "x" for checked and "-" for unchecked, in row order.
  auto checks = [&] {
    std::string s;
    for (int i = 0; i < 3; ++i) s += w.AdvListView1->topLevelItem(i)->checkState(0) == Qt::Checked ? "x" : "-";
    return s;
  };
  EXPECT_EQ(checks(), "-x-");
  w.Action_CheckAll->trigger();
  EXPECT_EQ(checks(), "xxx");
  w.Action_UncheckAll->trigger();
  EXPECT_EQ(checks(), "---");

  std::vector<std::string> asked;
  std::optional<std::string> answer = "64/5";
  // Replaces the input dialog. It records the title, prompt and current value, and returns the
  // queued answer.
  w.InputBox = [&](const std::string& t, const std::string& p, const std::string& v) {
    asked = {t, p, v};
    return answer;
  };
  // Edits the topology cell of the current row, showing its present value "N/A" as the default.
  w.Change_Topo_Cell();
  EXPECT_EQ(asked, (std::vector<std::string>{"Change Topo Results", "BlockSize/#Drives: ", "N/A"}));
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "64/5");
  // An empty answer stands for a cancelled dialog and leaves the cell as it was.
  answer.reset();
  w.Change_Topo_Cell();
  EXPECT_EQ(Cell(w, 1, Tf_drivesurvey::colTopo), "64/5");
}

TEST_F(SurveyWindow, MainWindowEntriesFollowTheMembersAndTheExpertMode) {
  TMainform f;
  // The actions are looked up by object name in the main window.
  QAction* survey = f.findChild<QAction*>("Action_DriveSurvey");
  QAction* entdiff = f.findChild<QAction*>("Action_EntropyDifference");
  ASSERT_NE(survey, nullptr);
  ASSERT_NE(entdiff, nullptr);
  EXPECT_EQ(survey->text(), "Drive Survey...");
  EXPECT_EQ(entdiff->text(), "Entropy Difference...");
  EXPECT_FALSE(entdiff->isVisible());
  // With no open members, both tool entries are disabled.
  CurOpenCount = 0;
  f.Update_Tools_Actions();
  EXPECT_FALSE(survey->isEnabled());
  EXPECT_FALSE(entdiff->isEnabled());
  test::Make_Tool_Members(2, 100);
  // Open members enable the survey entry, but the entropy entry stays hidden and disabled until
  // expert mode is on.
  f.Update_Tools_Actions();
  EXPECT_TRUE(survey->isEnabled());
  EXPECT_FALSE(entdiff->isVisible());
  EXPECT_FALSE(entdiff->isEnabled());
  f.Expert_Mode_On();
  EXPECT_TRUE(entdiff->isVisible());
  EXPECT_TRUE(entdiff->isEnabled());
  ExpertMode = false;
  // Triggering the entry creates and shows the survey window with one row for each of the two open
  // members.
  survey->trigger();
  Tf_drivesurvey* w = Drive_Survey_Form();
  ASSERT_NE(w, nullptr);
  EXPECT_TRUE(w->isVisible());
  EXPECT_EQ(w->AdvListView1->topLevelItemCount(), 2);
  delete w;
}

}  // namespace
}  // namespace rq
