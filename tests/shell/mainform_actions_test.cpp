// The main window's menus and application-wide behaviour offscreen: the Tools table with its
// enabling, the hidden expert mode typed on real key events, the entropy-measure choice, the
// idle status line, the exception hook, View Log, Help, and closing with an edit in hand.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <QTimer>
#include <QKeyEvent>
#include <QWheelEvent>
#include <fstream>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "foundation/Subs.h"
#include "foundation/Subs_entropy.h"
#include "foundation/errdef.h"
#include "foundation/logmsg.h"
#include "platform/sysinfo.h"
#include "shell/apphelp.h"
#include "shell/copy_fixture.h"
#include "shell/expertmode.h"
#include "shell/main.h"
#include "shell/named.h"
#include "shell/u_entropy_form.h"
#include "shell/u_viewtext.h"
#include "support/program_env.h"
#include "support/scripted_ui.h"

namespace rq {
namespace {

using test::ScratchDir;
using test::ScriptedUi;

class MainActions : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
    setenv("TMPDIR", dir_.Path().c_str(), 1);
    // One plain file is the machine's only disk; no real device is ever looked at.
    test::Use_File_As_Only_Disk(dir_, "disk0.img");
    Register_Image_Drive_Kind();
    Register_Bios_Drive_Kind();
    test::Reset_Copy_State();
    Reset_Log();
    Reset_Expert_Mode();
    Reset_Entropy_Measure();
    Clear_Error_Handler_Entered();
  }
  void TearDown() override {
    Free_Viewtext();
    test::Reset_Copy_State();
    Reset_Log();
    Reset_Expert_Mode();
    Reset_Entropy_Measure();
    unsetenv("RAIDQ_DEVICE_MAP");
    unsetenv("TMPDIR");
    unsetenv("RAIDQ_SETTINGS");
  }
  // The entries of a menu as "caption", "-" for a separator and "[submenu]".
  static std::vector<std::string> Entries(QMenu* m) {
    std::vector<std::string> out;
    for (QAction* a : m->actions())
      out.push_back(a->isSeparator() ? "-" : a->menu() ? "[" + a->text().toStdString() + "]" : a->text().toStdString());
    return out;
  }
  ScratchDir dir_;
};

TEST_F(MainActions, ToolsMenuHoldsItsEntriesInOrderWithTheirEnablingAndVisibility) {
  TMainform f;
  QMenu* tools = f.Tools_Menu();
  const std::vector<std::string> want = {
      "Create RAID probe...", "-", "XOR Test...", "Advanced XOR Test...", "Entropy Test...", "Entropy Difference...",
      "[Entropy algorithm]", "-", "Create single image file...", "Create XOR VIM", "View Log", "Scripting...", "-",
      "Mft to Imc...", "Fst to Txt...", "Tcl to Txc...", "Call Sectorium", "-", "Show Checksums", "Mft Report...",
      "File System Report...", "Super Sparse Report...", "Drive Survey...", "Miniatures...", "-", "RAID Calculator"};
  EXPECT_EQ(Entries(tools), want);
  // Exit before Tools, Help after it.
  std::vector<std::string> bar;
  for (QAction* a : f.menuBar()->actions()) bar.push_back(a->text().remove('&').toStdString());
  EXPECT_EQ(bar, (std::vector<std::string>{"Exit", "Tools", "Help"}));
  QMenu* help = f.findChild<QMenu*>("Menu_Help");
  ASSERT_NE(help, nullptr);
  EXPECT_EQ(Entries(help), (std::vector<std::string>{"Content", "About..."}));
  EXPECT_EQ(Named_Child<QAction>(f, "Action_About")->toolTip(), "About this program...");
  EXPECT_EQ(Named_Child<QAction>(f, "Action_CallSectorium")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_D));

  struct Row {
    QAction* a;
    bool visible, closed, open;  // visible at start; enabled with no member open / one open
  } rows[] = {
      {Named_Child<QAction>(f, "Action_CreateProbe"), true, false, true},
      {Named_Child<QAction>(f, "Action_DriveSurvey"), true, false, true},
      {Named_Child<QAction>(f, "Action_XORTest"), true, false, true},
      {Named_Child<QAction>(f, "Action_AdvXorTest"), true, true, true},
      {Named_Child<QAction>(f, "Action_EntropyTest"), true, false, true},
      {Named_Child<QAction>(f, "Action_EntropyDifference"), false, false, false},
      {Named_Child<QAction>(f, "Action_Image"), true, true, true},
      {Named_Child<QAction>(f, "Action_CreateXORVIM"), true, true, true},
      {Named_Child<QAction>(f, "Action_ViewLog"), true, true, true},
      {Named_Child<QAction>(f, "Action_Scripting"), false, false, false},
      {Named_Child<QAction>(f, "Action_Mft2Imc"), false, false, false},  // a hidden action cannot be chosen
      {Named_Child<QAction>(f, "Action_CallSectorium"), false, false, false},
      {Named_Child<QAction>(f, "Action_ShowChecksum"), true, false, true},
      {Named_Child<QAction>(f, "Action_SuperSparse"), false, false, false},
      {Named_Child<QAction>(f, "Action_Miniature"), true, false, true},
      {Named_Child<QAction>(f, "Action_RaidCalc"), true, true, true},
  };
  for (int open : {0, 1}) {
    CurOpenCount = open;
    f.Update_Tools_Actions();
    for (const Row& r : rows) {
      ASSERT_NE(r.a, nullptr);
      EXPECT_EQ(r.a->isVisible(), r.visible) << r.a->text().toStdString();
      SCOPED_TRACE(r.a->text().toStdString());
      EXPECT_EQ(r.a->isEnabled(), open ? r.open : r.closed) << r.a->text().toStdString() << " open " << open;
    }
  }
  // Every tool of the table has its window in this build: none is marked as missing.
  for (QAction* a : tools->actions()) EXPECT_FALSE(a->property("NotBuilt").toBool()) << a->text().toStdString();
  CurOpenCount = 0;
}

// Alt, K, R, W typed as real key events on a control of the window.
void Type_Code(QWidget* w, std::initializer_list<Qt::Key> keys) {
  for (Qt::Key k : keys) QTest::keyClick(w, k);
}

TEST_F(MainActions, ExpertModeComesWithTheFourKeysAndRevealsTheHiddenTools) {
  TMainform f;
  f.show();
  QLineEdit* edit = Named_Child<QLineEdit>(f, "Edit_BlockSize");
  // Another key between them breaks the code.
  Type_Code(edit, {Qt::Key_Alt, Qt::Key_K, Qt::Key_X, Qt::Key_R, Qt::Key_W});
  EXPECT_FALSE(ExpertMode);
  Type_Code(edit, {Qt::Key_K, Qt::Key_R, Qt::Key_W});
  EXPECT_FALSE(ExpertMode) << "the modifier comes first";
  // An entropy test window made before the code shows its source folder afterwards.
  QTimer::singleShot(0, [] {
    if (QWidget* m = QApplication::activeModalWidget()) m->close();
  });
  Show_Entropy_Test(&f);
  ASSERT_NE(Entropy_Form(), nullptr);
  EXPECT_FALSE(Entropy_Form()->JvDirectoryEdit1->isVisibleTo(Entropy_Form()));

  Type_Code(edit, {Qt::Key_Alt, Qt::Key_K, Qt::Key_R, Qt::Key_W});
  EXPECT_TRUE(ExpertMode);
  EXPECT_EQ(ExpertKeys, kExpertCode);
  EXPECT_TRUE(Entropy_Form()->JvDirectoryEdit1->isVisibleTo(Entropy_Form()));
  for (const char* name : {"Action_Mft2Imc", "Action_Fst2Txt", "Action_Tcl2Txc", "Action_MftReport",
                           "Action_CallSectorium", "Action_EntropyDifference", "Action_ViewLog", "Action_Scripting"}) {
    QAction* a = Named_Child<QAction>(f, name);
    EXPECT_TRUE(a->isVisible()) << a->text().toStdString();
  }
  for (const char* name :
       {"Action_CallSectorium", "Action_Scripting", "Action_Mft2Imc", "Action_Fst2Txt", "Action_ViewLog"}) {
    QAction* a = Named_Child<QAction>(f, name);
    EXPECT_TRUE(a->isEnabled()) << a->text().toStdString();
  }
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_EntropyDifference")->isEnabled())
      << "needs an open member (and its window)";
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_SuperSparse")->isVisible()) << "nothing shows the superblock report";
  // Typed again: harmless; the mode has no way back.
  Type_Code(edit, {Qt::Key_Alt, Qt::Key_K, Qt::Key_R, Qt::Key_W, Qt::Key_A});
  EXPECT_TRUE(ExpertMode);
  EXPECT_FALSE(Named_Child<QAction>(f, "Action_SuperSparse")->isVisible());
  // Scripting runs nothing, and says so.
  ScriptedUi ui;
  ui.Answer(mrOk);
  Named_Child<QAction>(f, "Action_Scripting")->trigger();
  ASSERT_EQ(ui.Calls().size(), 1u);
  EXPECT_EQ(ui.Calls()[0].Text, "Scripting is not available in this version: nothing was run.");
}

TEST_F(MainActions, AKeyTravellingToTheParentsCountsOnce) {
  TMainform f;
  f.show();
  // An edit does not accept Alt or a letter with Alt, so those presses travel up to the window;
  // counted at every step the code would never match.
  auto press = [&](Qt::Key k, Qt::KeyboardModifiers m) {
    QKeyEvent e(QEvent::KeyPress, k, m);
    QApplication::instance()->notify(Named_Child<QLineEdit>(f, "Edit_Drive1"), &e);
  };
  press(Qt::Key_Alt, Qt::AltModifier);  // Alt held down
  press(Qt::Key_K, Qt::AltModifier);
  press(Qt::Key_R, Qt::AltModifier);
  press(Qt::Key_W, Qt::AltModifier);
  EXPECT_TRUE(ExpertMode);
  EXPECT_EQ(ExpertKeys, kExpertCode);
}

TEST_F(MainActions, EntropyMeasureMenuSwitchesTheMeasureForThisRunOnly) {
  {
    TMainform f;
    auto* menu = f.findChild<QMenu*>("Menu_EntropyAlgorithm");
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(Entries(menu),
              (std::vector<std::string>{"Shannon", "Collision", "Serial Correlation", "Chi Square", "LZ4 Compression"}));
    EXPECT_TRUE(f.findChild<QAction*>("Shannon1")->isChecked());
    const std::pair<const char*, TEntropyMeasure> picks[] = {{"Collision1", Collision_Entropy},
                                                              {"SerialCorrelation1", Serial_Correlation},
                                                              {"ChiSquare1", Chi_Square_Measure},
                                                              {"LZ4Compression1", LZ4_Ratio},
                                                              {"Shannon1", Shannon_Entropy},
                                                              {"Collision1", Collision_Entropy}};
    for (const auto& [name, measure] : picks) {
      f.findChild<QAction*>(name)->trigger();
      EXPECT_EQ(CurEntropyMeasure, measure) << name;
      for (QAction* a : menu->actions()) EXPECT_EQ(a->isChecked(), a->objectName() == name) << name;
    }
  }
  // Nothing of the choice is stored: the next run starts with Shannon.
  std::ifstream settings(dir_ / "settings.ini");
  std::string all((std::istreambuf_iterator<char>(settings)), std::istreambuf_iterator<char>());
  EXPECT_EQ(all.find("Collision"), std::string::npos);
  Reset_Entropy_Measure();
  TMainform g;
  EXPECT_TRUE(g.findChild<QAction*>("Shannon1")->isChecked());
}

TEST_F(MainActions, IdleStatusShowsTheLogCountAndTheMemoryText) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  // The memory figures from /proc files of our own.
  const std::string proc = dir_ / "proc";
  std::filesystem::create_directories(proc + "/self");
  std::ofstream(proc + "/meminfo") << "MemTotal: 8388608 kB\nMemFree: 1 kB\nMemAvailable: 2097152 kB\n";
  std::ofstream(proc + "/self/status") << "VmRSS:\t  102400 kB\n";
  const std::string previous = Set_Proc_Root(proc);
  f.Memory_Text = nullptr;
  f.LastMMInfo.clear();
  // The count is the lines of the log, whatever wrote them (the read path's own count is another).
  const std::string log = dir_ / "counted.log";
  SetLogFile(log, false);
  CurLogCount = 5;
  for (const auto& [message, n] : std::vector<std::pair<std::string, int>>{{"", 0}, {"one", 1}, {"two\rthree", 3}}) {
    if (!message.empty()) LogMessage(message);
    f.ApplicationEvents1Idle();
    EXPECT_EQ(f.Status_Panel_Text(1), std::to_string(n) + (n == 1 ? " log message" : " log messages"));
  }
  std::ifstream in(log);
  std::string line, all;
  int lines = 0;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();  // entries begin with CRLF
    lines += !line.empty();
    all += line + "\n";
  }
  EXPECT_EQ(lines, 3) << "as many lines as the status says:\n" << all;
  // Where the whole log is.
  const QString tip = f.statusBar()->findChild<QLabel*>("StatusPanel1")->toolTip();
  EXPECT_NE(tip.indexOf(QString::fromStdString(log)), -1) << tip.toStdString();
  CurLogCount = 0;
  Reset_Log();
  EXPECT_EQ(f.Status_Panel_Text(0), "Mem: 8192MB tot / 2048MB avl / 100MB prc");
  Set_Proc_Root(previous);

  // A failing memory text is swallowed; the next try waits a second, and only a failure sets
  // the time.
  int calls = 0;
  f.Memory_Text = [&]() -> std::string {
    ++calls;
    throw EConvertError("no memory figures");
  };
  f.LastStatusLineUpdate = 0;
  f.ApplicationEvents1Idle();
  EXPECT_EQ(calls, 1);
  EXPECT_GT(f.LastStatusLineUpdate, 0);
  f.ApplicationEvents1Idle();
  EXPECT_EQ(calls, 1) << "within the second nothing is tried";
  f.LastStatusLineUpdate -= 2.0 / 86400;
  f.Memory_Text = [&] {
    ++calls;
    return std::string("1MB tot / 1MB avl / 1MB prc");
  };
  f.ApplicationEvents1Idle();
  EXPECT_EQ(calls, 2);
  EXPECT_EQ(f.Status_Panel_Text(0), "Mem: 1MB tot / 1MB avl / 1MB prc");
  EXPECT_TRUE(ui.Calls().empty());
  CurLogCount = 0;
  f.FormDestroy();
}

TEST_F(MainActions, AnErrorSettledLocallyDoesNotSwallowTheNextOne) {
  ScriptedUi ui;
  // A catching place reports an error and carries on: the handler's flag goes up.
  try {
    throw EConvertError("first, handled where it happened");
  } catch (const std::exception& e) {
    ui.Answer(mrCancel);
    Handle_Error(e, "local", Btn(mbCancel));
  }
  ASSERT_EQ(ui.Calls().size(), 1u);
  ASSERT_TRUE(Error_Handler_Entered);
  // Later an unrelated error reaches the application: it is shown all the same.
  ui.Answer(mrCancel);
  Run_Guarded([] { throw EConvertError("second, unrelated"); });
  ASSERT_EQ(ui.Calls().size(), 2u);
  EXPECT_EQ(ui.Calls()[1].Kind, "error");
  EXPECT_FALSE(Error_Handler_Entered);
  // An error the handler reported on its way out is shown once only.
  ui.Answer(mrCancel);
  Run_Guarded([] {
    try {
      throw EConvertError("reported, then passed on");
    } catch (const std::exception& e) {
      Handle_Error(e, "on the way", Btn(mbCancel));
      throw;
    }
  });
  EXPECT_EQ(ui.Calls().size(), 3u);
  EXPECT_FALSE(Error_Handler_Entered);
  // Even a throw of something that is no exception class is reported, not fatal.
  ui.Answer(mrCancel);
  Run_Guarded([] { throw 42; });
  ASSERT_EQ(ui.Calls().size(), 4u);
  EXPECT_EQ(ui.Calls()[3].Kind, "error");
  EXPECT_FALSE(Error_Handler_Entered);
}

TEST_F(MainActions, ViewLogClosesTheLogAndShowsIt) {
  ScriptedUi ui;
  TMainform f;
  f.FormCreate();
  LogMessage("an entry before");
  Named_Child<QAction>(f, "Action_ViewLog")->trigger();
  ASSERT_NE(f_viewtext(), nullptr);
  EXPECT_TRUE(f_viewtext()->Memo1->toPlainText().contains("an entry before"));
  // The log was closed for the viewer; the next entry opens it again.
  LogMessage("an entry after");
  std::ifstream in(f.LogFileName);
  std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("an entry after"), std::string::npos);
  f.FormDestroy();
}

TEST_F(MainActions, HelpShowsTheTopicOfTheNearestControlWithOne) {
  std::vector<int> asked;
  const THelpViewer previous = Set_Help_Viewer([&](int ctx) { asked.push_back(ctx); });
  TMainform f;
  QWidget inner;
  inner.setProperty("HelpContext", 113);
  auto* child = new QLineEdit(&inner);
  EXPECT_EQ(Help_Context_Of(child), 113);
  EXPECT_EQ(Help_Context_Of(Named_Child<QLineEdit>(f, "Edit_BlockSize")), kMainHelpContext);
  QWidget lone;
  EXPECT_EQ(Help_Context_Of(&lone), 0);
  Show_Help_For(child);
  Show_Help_For(&lone);  // no context: the contents
  Named_Child<QAction>(f, "Action_Help")->trigger();
  EXPECT_EQ(asked.size(), 3u);
  EXPECT_EQ(asked[0], 113);
  EXPECT_EQ(asked[1], 0);
  Set_Help_Viewer(previous);
  // The pages of the help folder.
  std::filesystem::create_directories(dir_ / "help");
  dir_.Put("help/100.html", std::vector<uint8_t>{'x'});
  EXPECT_EQ(Help_Page(dir_ / "help", 100), dir_ / "help/100.html");
  EXPECT_EQ(Help_Page(dir_ / "help", 0), "");
  EXPECT_EQ(Help_Page(dir_ / "help", 113), "");
}

TEST_F(MainActions, ClosingTheWindowStoresTheEditInHandAndClosesTheMembers) {
  ScriptedUi ui;
  const test::StripedFixture fx = test::Make_Striped_Raid5(dir_, 3, 16, 2);
  {
    TMainform f;
    f.FormCreate();
    f.show();
    QApplication::setActiveWindow(&f);
    Named_Child<QLineEdit>(f, "Edit_Drive1")->setText(QString::fromStdString(dir_ / "m1.img"));
    Named_Child<QLineEdit>(f, "Edit_Drive3")->setText(QString::fromStdString(dir_ / "m3.img"));
    f.Action_OpenDrivesExecute();
    ASSERT_EQ(CurOpenCount, 2);
    Named_Child<QLineEdit>(f, "Edit_BlockSize")->setFocus();
    Named_Child<QLineEdit>(f, "Edit_BlockSize")->setText("32");
    Named_Child<QLineEdit>(f, "Edit_BlockSize")->setModified(true);
    f.close();
    f.FormDestroy();
    EXPECT_EQ(CurOpenCount, 0);
  }
  EXPECT_EQ(Reg_Read_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, "Edit_BlockSize"), "32");
}

TEST_F(MainActions, WheelOverTheMemberRowsMovesOneRowANotch) {
  TMainform f;
  f.resize(900, 500);
  f.show();
  QScrollBar* bar = Named_Child<QScrollArea>(f, "ScrollBox_Drives")->verticalScrollBar();
  Named_Child<QScrollArea>(f, "ScrollBox_Drives")->widget()->setFixedHeight(25 * 16);
  Named_Child<QScrollArea>(f, "ScrollBox_Drives")->setFixedHeight(100);
  QApplication::processEvents();
  ASSERT_GT(bar->maximum(), 50);
  bar->setValue(0);
  // Over the rows (Qt passes a wheel the member edits do not take on to the viewport): one notch
  // moves one 25-pixel row.
  QWidget* over = Named_Child<QScrollArea>(f, "ScrollBox_Drives")->viewport();
  const QPointF at(5, 5);
  QWheelEvent down(at, over->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(over, &down);
  EXPECT_EQ(bar->value(), 25);
  QWheelEvent half(at, over->mapToGlobal(at), QPoint(), QPoint(0, -240), Qt::NoButton, Qt::NoModifier,
                   Qt::NoScrollPhase, false);
  QApplication::sendEvent(over, &half);
  EXPECT_EQ(bar->value(), 75);
}

TEST_F(MainActions, WithoutTheFirstDiskTheMemberMenuWarnsOnceARun) {
  ScriptedUi ui;
  TMainform::Admin_Warning_Shown = false;
  setenv("RAIDQ_DEVICE_MAP", ("PHYSICALDRIVE0=" + (dir_ / "absent.img")).c_str(), 1);  // no disk opens
  {
    TMainform f;
    f.FormCreate();
    ui.Answer(mrOk);
    f.PopupMenu1Popup();
    ASSERT_EQ(ui.Calls().size(), 1u);
    // Why the disk is missing, in the system's words, and what to try: not root rights, which
    // would not help a disk that is not there.
    const std::string said = ui.Calls()[0].Text;
    EXPECT_EQ(said.rfind("The first disk of this machine is not in the list.\r\r" + dir_ / "absent.img" +
                             " (PHYSICALDRIVE0) cannot be opened: No such file or directory\r",
                         0),
              0u)
        << said;
    EXPECT_EQ(said.find("as root"), std::string::npos) << said;
    EXPECT_NE(said.find("(VQ#571)"), std::string::npos);
    f.PopupMenu1Popup();
    EXPECT_EQ(Named_Child<QMenu>(f, "PopupMenu1")->actions().back()->text(), "Select file (Image)");
    f.FormDestroy();
  }
  TMainform g;  // a second window of the same run: no second warning
  g.FormCreate();
  g.PopupMenu1Popup();
  EXPECT_EQ(ui.Calls().size(), 1u);
  g.FormDestroy();
}

TEST_F(MainActions, TargetOffsetAndSkipFollowTheirEdits) {
  TMainform f;
  struct Case {
    const char* text;
    int64_t value;
  } cases[] = {{"2048", 2048}, {" 63 ", 63}, {"x", 0}, {"", 0}, {"4294967296", 4294967296LL}};
  for (const Case& c : cases) {
    Named_Child<QLineEdit>(f, "Edit_TargetOffset")->setText(QString(c.text));
    Named_Child<QLineEdit>(f, "Edit_TargetSkip")->setText(QString(c.text));
    EXPECT_EQ(CurTargetOffset, c.value) << c.text;
    EXPECT_EQ(CurTargetSkip, c.value) << c.text;
  }
}

}  // namespace
}  // namespace rq
