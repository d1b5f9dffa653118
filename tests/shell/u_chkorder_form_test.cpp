// The parameter wizard's window offscreen: its pages and controls, the block-size list, the log's
// colours, the result table, Finish and Cancel, re-entry while it runs, and the main window's
// Analyze step from typed member names to a copied image equal to the original.
#include "shell/named.h"
#include "shell/u_chkorder_form.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabWidget>
#include <QHeaderView>
#include <QTableView>
#include <QTextBrowser>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>
#include <random>

#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "analysis/recovery.h"
#include "drives/biosdrive.h"
#include "drives/filedriv.h"
#include "foundation/Subs.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "platform/settings.h"
#include "shell/copy_fixture.h"
#include "shell/keyfilter.h"
#include "shell/main.h"
#include "support/fake_raid_controls.h"
#include "support/program_env.h"
#include "support/scratch_dir.h"
#include "support/scripted_ui.h"
#include "support/stripe.h"

namespace rq {
namespace {

using test::ScratchDir;
using test::ScriptedUi;

std::string S(const QString& q) { return q.toStdString(); }

class WizardWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    Reset_Recovery();
    Register_Image_Drive_Kind();
    setenv("RAIDQ_SETTINGS", (dir_ / "settings.ini").c_str(), 1);
  }
  void TearDown() override {
    CloseRaidMembers();
    Reset_Recovery();
    unsetenv("RAIDQ_SETTINGS");
  }
  static void SetUpTestSuite() { shared_ = new ScratchDir; }
  static void TearDownTestSuite() {
    delete shared_;
    shared_ = nullptr;
  }
  // A 3-member RAID-5 (block 16, left-symmetric) cut from a small ext4 image once for the suite; opened
  // in a wrong order.
  std::vector<std::string> Open_Small_Raid5() {
    const ScratchDir& d = *shared_;
    if (!std::filesystem::exists(d / "r5_3.img")) {
      const std::string image = d / "ext4.img";
      EXPECT_EQ(test::Run_Quietly("bash " + test::Fixtures() + "/mkfs-image.sh " + image + " 12 ext4"), 0);
      EXPECT_FALSE(test::Stripe({image, d / "r5_", 5, 3, 16, 0, "dynamic", 0}).empty());
    }
    const std::vector<std::string> given = {d / "r5_3.img", d / "r5_1.img", d / "r5_2.img"};
    CurRaidType = kRaidType5;
    Set_No_Drives(3);
    for (int i = 0; i < 3; ++i) main["Edit_Drive" + std::to_string(i + 1)].Text = given[static_cast<size_t>(i)];
    main["Edit_BlockSize"].Text = "32";
    main["Edit_RaidStart"].Text = "0";
    OpenRaidMembers(main.Names());
    return given;
  }
  static std::vector<std::string> Ticked(const Tf_chkorder_form& f) {
    std::vector<std::string> out;
    for (int i = 0; i < f.CLB_Sectors->count(); ++i)
      if (f.CLB_Sectors->item(i)->checkState() == Qt::Checked) out.push_back(S(f.CLB_Sectors->item(i)->text()));
    return out;
  }
  static ScratchDir* shared_;
  ScratchDir dir_;
  ScriptedUi ui;
  test::FakeRaidControls main;
};
ScratchDir* WizardWindow::shared_ = nullptr;

TEST_F(WizardWindow, OpensOnTheRightPageForTheRaidType) {
  for (const uint8_t type : {kRaidType5, kRaidType0}) {
    CurRaidType = type;
    const bool raid5 = type == kRaidType5;
    Tf_chkorder_form f({}, 63);
    f.show();
    EXPECT_EQ(S(f.windowTitle()), "Determine RAID parameters");
    EXPECT_EQ(f.Page(), 0);
    EXPECT_EQ(f.RB_Pretest2020->isEnabled(), raid5);
    EXPECT_EQ(f.RB_Pretest2020->isChecked(), raid5);
    EXPECT_EQ(f.RB_PretestLegacy->isChecked(), !raid5);
    EXPECT_EQ(S(f.RB_Pretest2020->text()), "Managed Auto (2020)");
    EXPECT_EQ(S(f.RB_PretestLegacy->text()), "Managed Auto (Legacy)");
    EXPECT_EQ(S(f.RB_ReviewOnly->text()), "Manual");
    EXPECT_EQ(S(f.RB_JustGo->text()), "Auto");
    EXPECT_EQ(S(f.Edit_Pretest2020Sectors->text()), "3000000");
    EXPECT_EQ(S(f.Edit_Pretest2020Starting->text()), "63");
    EXPECT_EQ(S(f.Edit_StartSectors->text()), "63");
    EXPECT_EQ(S(f.Edit_PretestLegacySectors->text()), "100000");
    EXPECT_EQ(S(f.Edit_Threshold->text()), "2.0");
    EXPECT_EQ(f.Edit_Threshold->isEnabled(), !raid5);
    EXPECT_EQ(S(f.Label_Header->text()).find(raid5 ? "RAID-5" : "RAID-0") != std::string::npos, true);
    EXPECT_EQ(S(f.Button_Right->text()), "Next >>");
    EXPECT_EQ(S(f.Button_Left->text()), "Cancel");
    EXPECT_FALSE(f.Button_Left2->isVisible());
    EXPECT_EQ(Ticked(f).size(), 8u);  // every block size, 8 KiB to 1 MiB
    f.RB_ReviewOnly->setChecked(true);
    f.Button_Right->click();
    EXPECT_EQ(f.Page(), 1);
    EXPECT_EQ(f.GroupBox_Rotations->isVisible(), raid5);
    // A RAID-0 has no parity: no "Parity rotations:" with nothing after it.
    int rotationLabels = 0;
    for (const QLabel* l : f.findChildren<QLabel*>()) {
      if (S(l->text()) != "Parity rotations:") continue;
      ++rotationLabels;
      EXPECT_EQ(l->isVisible(), raid5);
    }
    EXPECT_EQ(rotationLabels, 1);
    EXPECT_EQ(S(f.Button_Left2->text()), "<< Back");
    EXPECT_TRUE(f.Button_Left2->isVisible());
    f.Button_Left2->click();
    EXPECT_EQ(f.Page(), 0);
  }
}

TEST_F(WizardWindow, BlockSizeListCustomSizeAndTheNextButton) {
  CurRaidType = kRaidType5;
  Tf_chkorder_form f({}, 0);
  f.show();
  f.RB_ReviewOnly->setChecked(true);
  f.Button_Right->click();
  f.Edit_AddCustomBlockSize->setText("12");
  f.Action_AddCustomBlockSize->trigger();
  EXPECT_EQ(ui.Beeps(), 1);
  // 8 KiB to 1 MiB: the chunk sizes RAID software makes, its most common default (512 KiB) too.
  ASSERT_EQ(f.CLB_Sectors->count(), 8);
  EXPECT_EQ(S(f.CLB_Sectors->item(0)->text()), "16 sectors (8 KB)");
  EXPECT_EQ(S(f.CLB_Sectors->item(6)->text()), "1024 sectors (512 KB)");
  EXPECT_EQ(S(f.CLB_Sectors->item(7)->text()), "2048 sectors (1024 KB)");
  for (int i = 0; i < 8; ++i) EXPECT_EQ(f.CLB_Sectors->item(i)->checkState(), Qt::Checked) << i;
  f.Edit_AddCustomBlockSize->setText("8");
  f.Action_AddCustomBlockSize->trigger();
  ASSERT_EQ(f.CLB_Sectors->count(), 9);
  EXPECT_EQ(S(f.CLB_Sectors->item(8)->text()), "8 sectors (4 KB)");
  EXPECT_EQ(f.CLB_Sectors->item(8)->checkState(), Qt::Checked);
  f.Wizard.Tick_All_Block_Sizes(false);
  EXPECT_FALSE(f.Action_Goto3->isEnabled());
  EXPECT_FALSE(f.Button_Right->isEnabled());
  f.CLB_Sectors->item(2)->setCheckState(Qt::Checked);
  EXPECT_TRUE(f.Button_Right->isEnabled());
  for (QCheckBox* c : {f.CB_Forward, f.CB_Backward, f.CB_Backdd}) c->setChecked(false);
  EXPECT_FALSE(f.Button_Right->isEnabled());  // a RAID-5 needs a rotation
}

TEST_F(WizardWindow, LogShowsRealColours) {
  CurRaidType = kRaidType5;
  Tf_chkorder_form f({}, 0);
  f.Wizard.Log_Html_Line("<font color=\"clGreen\">All drives share Period=384, BlockSize=128</font>");
  f.Wizard.Log_Html_Line("<font color=\"clRed\">WARNING</font>");
  const std::string html = S(f.HTMLabel1->toHtml());
  EXPECT_NE(html.find("#008000"), std::string::npos) << html;
  EXPECT_NE(html.find("#ff0000"), std::string::npos) << html;
}

// Manual mode: the search over block sizes 16 and 32 with 8192 sectors probed, run to its result page.
void Search_Small_Blocks(Tf_chkorder_form& f) {
  f.RB_ReviewOnly->setChecked(true);
  f.Button_Right->click();
  f.Wizard.Tick_All_Block_Sizes(false);
  f.Wizard.Add_Block_Size("16");
  f.Wizard.Add_Block_Size("32");
  f.Edit_SectorsToProbe->setText("8192");
  f.Button_Right->click();
}

// The rows of candidate Index (a list index) of an n-member search show in the result table's
// view, and the table scrolls (the view could have shown another part).
void Expect_Entry_In_View(const Tf_chkorder_form& f, int Index, int n) {
  const int first = 1 + (n + 1) * Index;
  ASSERT_GT(f.oTable3->verticalHeader()->length(), f.oTable3->viewport()->height()) << "the table must scroll";
  const QRect view = f.oTable3->viewport()->rect();
  for (int r = first; r < first + n; ++r)
    EXPECT_TRUE(view.contains(f.oTable3->visualRect(f.Table->index(r, 0)))) << "row " << r << " of entry #" << Index + 1;
}

// Manual, then the search: the table shows each candidate in n + 1 rows, the recommended one is
// ranked, red and ticked; a click picks another; Finish applies the pick.
TEST_F(WizardWindow, SearchFillsTheTableAndFinishAppliesThePick) {
  const auto given = Open_Small_Raid5();
  Tf_chkorder_form f(given, 0);
  f.show();
  Search_Small_Blocks(f);
  ASSERT_EQ(f.Page(), 3);
  EXPECT_EQ(S(f.Button_Right->text()), "Finish");
  ASSERT_TRUE(f.Wizard.Last.Significant) << f.Wizard.Log_Html();
  EXPECT_EQ(S(f.Label7->text()), "RECOMMENDATION: Choose entry #" + std::to_string(f.Wizard.Last.Index + 1));
  const QAbstractItemModel* m = f.oTable3->model();
  const int n = 3, first = 1 + (n + 1) * f.Wizard.Last.Index;
  EXPECT_EQ(m->rowCount(), 1 + (n + 1) * f.Wizard.Search().OrderResultList->Count());
  EXPECT_EQ(S(m->index(0, 1).data().toString()), "Block size/Rotation");
  EXPECT_EQ(S(m->index(first, 1).data().toString()), "16 sectors (8 KB)");
  EXPECT_EQ(S(m->index(first + 1, 1).data().toString()), "Start sector 0");
  EXPECT_EQ(S(m->index(first, 2).data().toString()), "r5_1.img  (" + shared_->Path() + ")");
  EXPECT_EQ(S(m->index(first, 2).data(Qt::ToolTipRole).toString()), *shared_ / "r5_1.img");
  EXPECT_EQ(m->index(first, 4).data().toInt(), 1);
  EXPECT_EQ(m->index(first, 5).data(Qt::BackgroundRole).value<QColor>(), QColor(Qt::red));
  EXPECT_EQ(m->index(first + n / 2, 5).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(m->flags(m->index(first, 2)) & Qt::ItemIsEditable);
  // The user picks another candidate: only it stays selected, and Finish applies it.
  const int other = f.Wizard.Last.Index == 0 ? 1 : 0;
  f.Table_Clicked(1 + (n + 1) * other, 5);
  EXPECT_EQ(m->index(first + n / 2, 5).data(Qt::CheckStateRole).toInt(), Qt::Unchecked);
  const TOrderResultItem pick = *f.Wizard.Search().OrderResultList->GetItem(other);
  f.Button_Right->click();
  EXPECT_EQ(f.result(), mrOk);
  EXPECT_EQ(main["Edit_BlockSize"].Text, std::to_string(pick.BlockSize));
  EXPECT_EQ(main["Edit_Drive1"].Text, pick.SL[0]);
}

// The result table can be read: a header whose columns say what their numbers mean, columns as
// wide as their content (and widened by hand), the labels above showing what is being scored.
TEST_F(WizardWindow, ResultTableCanBeRead) {
  const auto given = Open_Small_Raid5();
  Tf_chkorder_form f(given, 0);
  f.resize(700, 500);
  f.show();
  f.RB_ReviewOnly->setChecked(true);
  f.Button_Right->click();
  f.Wizard.Tick_All_Block_Sizes(false);
  f.Wizard.Add_Block_Size("16");
  f.Edit_SectorsToProbe->setText("8192");
  struct Watch : TEvalObserver {
    Tf_chkorder_form* f;
    int seen = 0;
    std::string sector, entropy;
    void Candidate(const TOrderResultItem&) override {
      if (++seen != 3) return;
      sector = S(f->Label_Sector->text());
      entropy = S(f->Label_Entropy->text());
    }
  } watch;
  watch.f = &f;
  f.Wizard.Search().Watcher = &watch;
  f.Button_Right->click();
  f.Wizard.Search().Watcher = nullptr;
  ASSERT_EQ(f.Page(), 3);
  EXPECT_FALSE(watch.sector.empty()) << "Sector: stays empty during the search";
  EXPECT_FALSE(watch.entropy.empty()) << "Entropy: stays empty during the search";
  const QAbstractItemModel* m = f.oTable3->model();
  const QHeaderView* head = f.oTable3->horizontalHeader();
  EXPECT_TRUE(head->isVisible());
  EXPECT_EQ(S(m->headerData(1, Qt::Horizontal).toString()), "Block size/Rotation");
  for (int c = 0; c < m->columnCount(); ++c) {
    EXPECT_FALSE(m->headerData(c, Qt::Horizontal, Qt::ToolTipRole).toString().isEmpty()) << c;
    EXPECT_FALSE(m->index(1, c).data(Qt::ToolTipRole).toString().isEmpty()) << c;
  }
  EXPECT_NE(S(m->index(1, 3).data(Qt::ToolTipRole).toString()).find("OS: "), std::string::npos);
  // Every text of the rotation and member columns shows whole.
  const QFontMetrics fm(f.oTable3->font());
  int rotation = 0, member = 0;
  for (int r = 1; r < m->rowCount(); ++r) {
    rotation = std::max(rotation, fm.horizontalAdvance(m->index(r, 1).data().toString()));
    member = std::max(member, fm.horizontalAdvance(m->index(r, 2).data().toString()));
  }
  EXPECT_GE(f.oTable3->columnWidth(1), rotation);
  EXPECT_GE(f.oTable3->columnWidth(2), member);
  EXPECT_EQ(head->sectionResizeMode(2), QHeaderView::Interactive);
  // A column sized by hand keeps its width when the table is refreshed.
  f.oTable3->horizontalHeader()->resizeSection(2, 40);
  f.Redraw("oTable3");
  EXPECT_EQ(f.oTable3->columnWidth(2), 40);
}

// The result table opens on the entry it recommends, and with members in deep folders the tick
// column stays in view: the member paths give up their middle, the tooltip keeps them whole.
TEST_F(WizardWindow, ResultTableOpensOnTheRecommendationWithItsTickInView) {
  const auto given = Open_Small_Raid5();
  CloseRaidMembers();
  std::string deep = shared_->Path();
  for (int i = 0; i < 4; ++i) deep += "/a-folder-with-a-long-name-as-evidence-folders-have-" + std::to_string(i);
  std::filesystem::create_directories(deep);
  std::vector<std::string> names;
  for (const std::string& g : given) {
    names.push_back(deep + "/" + std::filesystem::path(g).filename().string());
    if (!std::filesystem::exists(names.back())) std::filesystem::create_hard_link(g, names.back());
    main["Edit_Drive" + std::to_string(names.size())].Text = names.back();
  }
  OpenRaidMembers(main.Names());
  Tf_chkorder_form f(names, 0);
  f.resize(700, 500);
  f.show();
  Search_Small_Blocks(f);
  ASSERT_EQ(f.Page(), 3);
  ASSERT_TRUE(f.Wizard.Last.Significant) << f.Wizard.Log_Html();
  QApplication::processEvents();
  const QAbstractItemModel* m = f.oTable3->model();
  const int n = 3, first = 1 + (n + 1) * f.Wizard.Last.Index;
  Expect_Entry_In_View(f, f.Wizard.Last.Index, n);
  const QRect view = f.oTable3->viewport()->rect();
  const QRect tick = f.oTable3->visualRect(m->index(first + n / 2, 5));
  EXPECT_TRUE(view.contains(tick)) << "the tick of the recommended entry is in view";
  EXPECT_EQ(m->index(first + n / 2, 5).data(Qt::CheckStateRole).toInt(), Qt::Checked);
  EXPECT_FALSE(f.oTable3->horizontalScrollBar()->isVisible());
  EXPECT_LT(f.oTable3->columnWidth(2), f.oTable3->fontMetrics().horizontalAdvance(m->index(first, 2).data().toString()));
  EXPECT_EQ(S(m->index(first, 2).data(Qt::ToolTipRole).toString()),
            f.Wizard.Search().OrderResultList->GetItem(f.Wizard.Last.Index)->SL[0]);
  // Wider, the paths show whole again.
  f.resize(2400, 500);
  QApplication::processEvents();
  EXPECT_GE(f.oTable3->columnWidth(2), f.oTable3->fontMetrics().horizontalAdvance(m->index(first, 2).data().toString()));
}

// A result that is not significant opens on the first of the close candidates its status box
// names, not where the search's last kept candidate left the table.
TEST_F(WizardWindow, NotSignificantResultOpensOnTheFirstCloseCandidate) {
  std::mt19937 rng(7);
  std::vector<std::string> names;
  for (int m = 1; m <= 3; ++m) {
    names.push_back(dir_ / ("rnd" + std::to_string(m) + ".img"));
    std::string bytes(2048 * 512, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    std::ofstream(names.back(), std::ios::binary) << bytes;
    main["Edit_Drive" + std::to_string(m)].Text = names.back();
  }
  CurRaidType = kRaidType5;
  Set_No_Drives(3);
  OpenRaidMembers(main.Names());
  Tf_chkorder_form f(names, 0);
  f.resize(700, 500);
  f.show();
  Search_Small_Blocks(f);
  ASSERT_EQ(f.Page(), 3);
  ASSERT_FALSE(f.Wizard.Last.Significant) << f.Wizard.Log_Html();
  QApplication::processEvents();
  int named = f.Wizard.Last.Index;
  for (int r : f.Wizard.Last.Rivals) named = std::min(named, r);
  ASSERT_GE(named, 0);
  Expect_Entry_In_View(f, named, 3);
}

// While the search runs, the buttons that start work are refused (events are pumped), and
// Cancel asks before it stops the run; the stopped run recommends nothing.
TEST_F(WizardWindow, NoReentryWhileRunningAndCancelStopsTheRun) {
  const auto given = Open_Small_Raid5();
  Tf_chkorder_form f(given, 0);
  f.show();
  f.RB_ReviewOnly->setChecked(true);
  f.Button_Right->click();
  f.Edit_SectorsToProbe->setText("4096");
  struct Watch : TEvalObserver {
    Tf_chkorder_form* f;
    int seen = 0;
    void Candidate(const TOrderResultItem&) override {
      if (++seen != 2) return;
      EXPECT_TRUE(f->Is_Running());
      EXPECT_FALSE(f->Button_Right->isEnabled());
      f->Action_Goto3Execute();  // refused: no run inside the run
      f->Action_Backto1Execute();
      EXPECT_EQ(f->Page(), 3);
      f->Action_CancelExecute();  // asks; Yes stops the run
    }
  } watch;
  watch.f = &f;
  f.Wizard.Search().Watcher = &watch;
  ui.Answer(mrYes);
  f.Button_Right->click();
  EXPECT_EQ(watch.seen, 2);
  EXPECT_FALSE(f.Is_Running());
  EXPECT_FALSE(f.Wizard.Last.Significant);
  EXPECT_NE(f.Wizard.Log_Html().find("Cancelling, please wait..."), std::string::npos);
  EXPECT_EQ(S(f.Label7->text()), "***THIS RESULT IS NOT SIGNIFICANT!*** (Click for more...)");
  f.Show_Not_Significant();
  ASSERT_FALSE(ui.Calls().empty());
  EXPECT_EQ(ui.Calls().back().Caption, "This Result Is Not Significant");
  // Finish with nothing recommended or picked says so and stays open.
  ui.Answer(mrOk);
  f.Button_Right->click();
  EXPECT_EQ(f.result(), 0);
  EXPECT_TRUE(f.isVisible());
  f.Wizard.Search().Watcher = nullptr;
}

// Cancel after the pre-test reordered the members puts the main window back and stores nothing.
TEST_F(WizardWindow, CancelRestoresTheMainWindowAndStoresNothing) {
  const auto given = Open_Small_Raid5();
  CurBlockSize = 32;
  CurRaidStart = 0;
  bool done = false;
  QTimer::singleShot(0, [&] {
    auto* f = qobject_cast<Tf_chkorder_form*>(QApplication::activeModalWidget());
    ASSERT_NE(f, nullptr);
    // As the FFT pre-test does when it finds the order: new names in the main window.
    ApplyRaidParams({given[1], given[2], given[0]}, 16, rot_backward, 128, false);
    f->Button_Left->click();  // Cancel
    done = true;
  });
  EXPECT_FALSE(Show_Order_Check(given, 0));
  EXPECT_TRUE(done);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(main["Edit_Drive" + std::to_string(i + 1)].Text, given[static_cast<size_t>(i)]);
  EXPECT_EQ(main["Edit_BlockSize"].Text, "32");
  EXPECT_EQ(main["Edit_RaidStart"].Text, "0");
  EXPECT_EQ(CurBlockSize, 32);
  std::string stored;
  EXPECT_FALSE(Settings_Read(std::string("HKEY_LOCAL_MACHINE\\") + kRaidSettingsKey, "Edit_BlockSize", stored));
}

// What the wizard plans and finds does not depend on what an earlier case left behind: a start
// sector, block size and rotation in the main window, an earlier search's results. The main
// window keeps its own values through the run, and the search's structure checks on candidate
// arrays write nothing to the program log.
TEST_F(WizardWindow, SamePlanAndResultWhateverCameBefore) {
  const auto given = Open_Small_Raid5();
  struct Outcome {
    TSearchPlan plan;
    std::string starts, status;
    std::vector<std::string> ticked, ranked;
    bool known = false;
  };
  struct Leftover {
    const char* what;
    int64_t start;
    int32_t block;
    TRotation rotation;
    bool stale_results;
  } leftovers[] = {
      {"a clean main window", 0, 32, rot_forward, false},
      {"start 2048, another block size and rotation, an earlier search", 2048, 128, rot_backdd, true},
      {"start 63", 63, 16, rot_backward, false},
  };
  const std::string log = dir_ / "program.log";
  SetLogFile(log, false);
  std::vector<Outcome> seen;
  for (const Leftover& l : leftovers) {
    SCOPED_TRACE(l.what);
    ApplyRaidParams(given, l.block, l.rotation, l.start, false);
    Recovery_State.SearchResults = std::make_unique<TOrderResultList>();
    if (l.stale_results) Recovery_State.SearchResults->AddSpecial(std::make_unique<TOrderResultItem>());
    struct Watch : TEvalObserver {
      Leftover l;
      int touched = 0;
      void Candidate(const TOrderResultItem&) override {
        touched += CurRaidStart != l.start || CurBlockSize != l.block || CurRotation != l.rotation;
      }
    } watch;
    watch.l = l;
    Outcome o;
    QTimer::singleShot(0, [&] {
      auto* f = qobject_cast<Tf_chkorder_form*>(QApplication::activeModalWidget());
      ASSERT_NE(f, nullptr);
      f->Button_Right->click();  // the FFT pre-test
      ASSERT_EQ(f->Page(), 1);
      o.starts = S(f->Edit_StartSectors->text());
      o.ticked = Ticked(*f);
      o.known = f->CB_Fliptest->isChecked();
      f->Wizard.Tick_All_Block_Sizes(false);
      f->Wizard.Add_Block_Size("16");
      f->Wizard.Add_Block_Size("32");
      f->Edit_SectorsToProbe->setText("8192");
      f->Wizard.Search().Watcher = &watch;
      f->Button_Right->click();  // the search
      f->Wizard.Search().Watcher = nullptr;
      o.plan = f->Wizard.Plan;
      o.status = S(f->Label7->text());
      const TOrderResultList& r = *f->Wizard.Search().OrderResultList;
      for (int i = 0; i < r.Count(); ++i) {
        const TOrderResultItem& it = *r.GetItem(i);
        o.ranked.push_back(Format("b=%d s=%d r=%d %6.4f cl=%d fs=%d sel=%d ", it.BlockSize, it.StartSector,
                                  int(it.ParityRotation), it.Get_Entropy(), it.CLevel, it.FsLevel, int(it.Selected)) +
                           it.SL[0] + it.SL[1] + it.SL[2]);
      }
      f->Button_Left->click();  // Cancel
    });
    EXPECT_FALSE(Show_Order_Check(given, l.start));
    EXPECT_EQ(watch.touched, 0) << "the search changed the main window's parameters";
    EXPECT_EQ(CurRaidStart, l.start);
    EXPECT_EQ(CurBlockSize, l.block);
    EXPECT_EQ(main["Edit_RaidStart"].Text, std::to_string(l.start));
    seen.push_back(o);
  }
  EXPECT_EQ(seen[0].starts, "0");
  EXPECT_EQ(seen[0].plan.Starts, std::vector<int64_t>{0});
  EXPECT_FALSE(seen[0].ranked.empty());
  for (size_t k = 1; k < seen.size(); ++k) {
    SCOPED_TRACE(leftovers[k].what);
    EXPECT_EQ(seen[k].starts, seen[0].starts);
    EXPECT_EQ(seen[k].ticked, seen[0].ticked);
    EXPECT_EQ(seen[k].known, seen[0].known);
    EXPECT_TRUE(seen[k].plan == seen[0].plan);
    EXPECT_EQ(seen[k].status, seen[0].status);
    EXPECT_EQ(seen[k].ranked, seen[0].ranked);
  }
  Reset_Log();
  std::ifstream in(log);
  std::string line;
  while (std::getline(in, line)) EXPECT_EQ(line.find("partition table"), std::string::npos) << line;
}

// The whole workflow without knowing a parameter: members cut from a real file system with RAID
// metadata before data start 2048, typed in a shuffled order with wrong parameters; Analyze with
// "Managed Auto (2020)" finds them, Finish puts them into the main window, and Copy writes an
// image equal to the original.
TEST(AnalyzeStep, ManagedAutoThenCopyGivesTheOriginalImage) {
  ScratchDir dir;
  test::Enter_Program_Environment(dir);
  test::Use_File_As_Only_Disk(dir, "disk0.img");
  const std::string image = dir / "fs.img";
  ASSERT_EQ(test::Run_Quietly("bash " + test::Fixtures() + "/mkfs-image.sh " + image + " 16 ext4 full"), 0);
  ASSERT_EQ(test::Run_Quietly(test::Stripe_Command({image, dir / "m", 5, 3, 64, 2048, "backward", 0}) + " --metadata"),
            0);
  ScriptedUi ui;
  ui.Set_Strict(false);
  {
    TMainform f;
    f.FormCreate();
    f.FormShow();
    auto type = [&f](QLineEdit* e, const std::string& t) {
      e->setText(QString::fromStdString(t));
      e->setModified(true);
      f.Edit_Validator(e);
    };
    type(Named_Child<QLineEdit>(f, "Edit_NoDrives"), "3");
    type(Named_Child<QLineEdit>(f, "Edit_BlockSize"), "16");
    type(Named_Child<QLineEdit>(f, "Edit_Drive1"), dir / "m2.img");
    type(Named_Child<QLineEdit>(f, "Edit_Drive2"), dir / "m3.img");
    type(Named_Child<QLineEdit>(f, "Edit_Drive3"), dir / "m1.img");
    type(Named_Child<QLineEdit>(f, "Edit_RaidStart"), "0");
    f.Action_OpenDrivesExecute();
    f.ActionList1Update();
    ASSERT_TRUE(Named_Child<QPushButton>(f, "Button_Analyze")->isEnabled());
    std::string log;
    QTimer::singleShot(0, [&] {
      auto* w = qobject_cast<Tf_chkorder_form*>(QApplication::activeModalWidget());
      ASSERT_NE(w, nullptr);
      EXPECT_TRUE(w->RB_Pretest2020->isChecked());
      w->Button_Right->click();  // the FFT pre-test
      EXPECT_EQ(w->Page(), 1);
      struct Watch : TEvalObserver {
        TMainform* main;
        Tf_chkorder_form* w;
        bool seen = false;
        void Candidate(const TOrderResultItem&) override {
          if (seen) return;
          seen = true;
          EXPECT_FALSE(Named_Child<QLineEdit>(*main, "Edit_RaidStart")->isEnabled())
              << "the main window is disabled for the run";
          EXPECT_TRUE(w->Button_Left->isEnabled()) << "Cancel stays usable";
        }
      } watch;
      watch.main = &f;
      watch.w = w;
      w->Wizard.Search().Watcher = &watch;
      w->Button_Right->click();  // the search
      w->Wizard.Search().Watcher = nullptr;
      EXPECT_TRUE(watch.seen);
      log = w->Wizard.Log_Html();
      w->Button_Right->click();  // Finish
    });
    Named_Child<QPushButton>(f, "Button_Analyze")->click();
    EXPECT_TRUE(Named_Child<QLineEdit>(f, "Edit_RaidStart")->isEnabled());
    EXPECT_EQ(f.CurrentStep, 5) << log;
    EXPECT_EQ(S(Named_Child<QLineEdit>(f, "Edit_BlockSize")->text()), "64");
    EXPECT_EQ(S(Named_Child<QLineEdit>(f, "Edit_RaidStart")->text()), "2048");
    EXPECT_EQ(Named_Child<QComboBox>(f, "CB_ParityRotation")->currentIndex(), 1);
    EXPECT_EQ(S(Named_Child<QLineEdit>(f, "Edit_Drive1")->text()), dir / "m1.img");
    EXPECT_EQ(S(Named_Child<QLineEdit>(f, "Edit_Drive3")->text()), dir / "m3.img");
    Named_Child<QTabWidget>(f, "PC_Destination")->setCurrentWidget(Named_Child<QWidget>(f, "TS_Image"));
    type(Named_Child<QLineEdit>(f, "Edit_DestinationFile"), dir / "out");
    f.Action_CopyExecute();
    EXPECT_EQ(Named_Child<QLabel>(f, "Label_Sector")->text(), "Ready!");
    const std::vector<uint8_t> out = dir.Get("out.img");
    EXPECT_TRUE(out == dir.Get("fs.img")) << out.size() << " bytes copied";
    f.FormDestroy();
  }
  test::Leave_Program_Environment();
}

// Remote desktops and macro tools send Escape's press and release back to back: a box closes on
// the press, and the release goes to no window of the program. The wizard's Next must not wait for
// that release, and Exit then ends the run (the main loop returns).
TEST(AnalyzeStep, EscapeThatClosedABoxNeitherStopsTheWizardNorOutlivesExit) {
  ScratchDir dir;
  test::Enter_Program_Environment(dir);
  test::Use_File_As_Only_Disk(dir, "disk0.img");
  ScriptedUi ui;
  ui.Set_Strict(false);
  TKeyStateFilter keys;
  {
    TMainform f;
    f.FormCreate();
    f.FormShow();
    f.show();
    auto type = [&f](const char* edit, const std::string& t) {
      auto* e = Named_Child<QLineEdit>(f, edit);
      e->setText(QString::fromStdString(t));
      e->setModified(true);
      f.Edit_Validator(e);
    };
    type("Edit_NoDrives", "3");
    for (int m = 1; m <= 3; ++m)
      type(("Edit_Drive" + std::to_string(m)).c_str(), dir.Put("m" + std::to_string(m) + ".img", std::vector<uint8_t>(64 * 512, 0)));
    f.Action_OpenDrivesExecute();
    f.ActionList1Update();
    ASSERT_TRUE(Named_Child<QPushButton>(f, "Button_Analyze")->isEnabled());
    int page = -1;
    bool stuck = false, wizard = false;
    QDialog box(&f);
    QTimer::singleShot(0, &f, [&] {
      box.show();
      QTest::keyPress(&box, Qt::Key_Escape);  // the box closes on the press; no release follows
      EXPECT_FALSE(box.isVisible());
      QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<Tf_chkorder_form*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr);
        wizard = true;
        w->RB_ReviewOnly->setChecked(true);
        // Only when Next hangs: record it and let the wait end, so that the test reports it.
        QTimer::singleShot(20000, &box, [&, w] {
          stuck = w->Page() == 0;
          QTest::keyRelease(&box, Qt::Key_Escape);
        });
        w->Button_Right->click();  // Next
        page = w->Page();
        w->Button_Left->click();  // Cancel
      });
      Named_Child<QPushButton>(f, "Button_Analyze")->click();
      f.findChild<QAction*>("Exit1")->trigger();
    });
    QApplication::exec();  // returns only when Exit ended the run
    EXPECT_TRUE(wizard);
    EXPECT_FALSE(stuck) << "Next waited for a release that never came";
    EXPECT_EQ(page, 1);
    EXPECT_FALSE(f.isVisible());
    f.FormDestroy();
  }
  test::Leave_Program_Environment();
}

}  // namespace
}  // namespace rq
