// The main window's menus: "Exit", the Tools menu with its entropy-measure choice, and "Help";
// the enabling of the tools, the hidden expert mode and the tools' execute events.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "foundation/Subs_entropy.h"
#include "foundation/Subs_ui.h"
#include "foundation/logmsg.h"
#include "shell/apphelp.h"
#include "shell/expertmode.h"
#include "shell/keyfilter.h"
#include "shell/main.h"
#include "shell/siblings.h"
#include "shell/u_about.h"
#include "shell/u_advxor_form.h"
#include "shell/u_creimg2.h"
#include "shell/u_drivesurvey_form.h"
#include "shell/u_entdiff_form.h"
#include "shell/u_entropy_form.h"
#include "shell/u_fcopy.h"
#include "shell/u_miniature_form.h"
#include "shell/u_probe_form.h"
#include "shell/u_raidcalc_form.h"
#include "shell/u_viewtext.h"
#include "shell/u_xortest_form.h"

namespace rq {

// When a tool may run.
enum class TToolEnable { Always, Open, ExpertOpen, Expert };

// One row of the Tools menu, in menu order. A row without Name is a separator; a row whose Run
// is empty is wired elsewhere (main_fstools.cpp) or, when nothing made its action, is a tool of
// which this build has no window yet: it stays disabled and says so.
struct TToolRow {
  QAction* TMainform::*Slot;
  const char* Name;
  const char* Caption;
  TToolEnable Enable;
  bool VisibleAtStart;
  bool ExpertShows;  // made visible by the expert mode
  void (*Run)(TMainform&);
};

const std::vector<TToolRow>& TMainform::Tool_Rows() {
  using E = TToolEnable;
  using F = TMainform;
  static const std::vector<TToolRow> rows = {
      {&F::Action_CreateProbe, "Action_CreateProbe", "Create RAID probe...", E::Open, true, false,
       [](F& f) { f.Action_CreateProbeExecute(); }},
      {nullptr, nullptr, nullptr, E::Always, true, false, nullptr},
      {&F::Action_XORTest, "Action_XORTest", "XOR Test...", E::Open, true, false,
       [](F& f) { f.Action_XORTestExecute(); }},
      {&F::Action_AdvXorTest, "Action_AdvXorTest", "Advanced XOR Test...", E::Always, true, false,
       [](F& f) { f.Action_AdvXorTestExecute(); }},
      {&F::Action_EntropyTest, "Action_EntropyTest", "Entropy Test...", E::Open, true, false,
       [](F& f) { f.Action_EntropyTestExecute(); }},
      {&F::Action_EntropyDifference, "Action_EntropyDifference", "Entropy Difference...", E::ExpertOpen, false, true,
       [](F& f) { f.Action_EntropyDifferenceExecute(); }},
      {nullptr, "Menu_EntropyAlgorithm", nullptr, E::Always, true, false, nullptr},  // the submenu
      {nullptr, nullptr, nullptr, E::Always, true, false, nullptr},
      {&F::Action_CreateImage, "Action_Image", "Create single image file...", E::Always, true, false,
       [](F& f) { f.Action_CreateImageExecute(); }},
      {&F::Action_CreateXORVIM, "Action_CreateXORVIM", "Create XOR VIM", E::Always, true, false,
       [](F& f) { f.Action_CreateXORVIMExecute(); }},
      {&F::Action_ViewLog, "Action_ViewLog", "View Log", E::Always, true, true, [](F& f) { f.Action_ViewLogExecute(); }},
      {&F::Action_Scripting, "Action_Scripting", "Scripting...", E::Expert, false, true,
       [](F&) { Show_Msg("Scripting is not available in this version: nothing was run."); }},
      {nullptr, nullptr, nullptr, E::Always, true, false, nullptr},
      {&F::Action_Mft2Imc, "Action_Mft2Imc", "Mft to Imc...", E::Always, false, true, nullptr},
      {&F::Action_Fst2Txt, "Action_Fst2Txt", "Fst to Txt...", E::Always, false, true, nullptr},
      {&F::Action_Tcl2Txc, "Action_Tcl2Txc", "Tcl to Txc...", E::Always, false, true, nullptr},
      {&F::Action_CallSectorium, "Action_CallSectorium", "Call Sectorium", E::Expert, false, true,
       [](F& f) { f.Action_CallSectoriumExecute(); }},
      {nullptr, nullptr, nullptr, E::Always, true, false, nullptr},
      {&F::Action_ShowChecksum, "Action_ShowChecksum", "Show Checksums", E::Open, true, false, nullptr},
      {&F::Action_MftReport, "Action_MftReport", "Mft Report...", E::Open, true, true, nullptr},
      {&F::Action_MftReport2, "Action_MftReport2", "File System Report...", E::Open, true, false, nullptr},
      {&F::Action_SuperSparse, "Action_SuperSparse", "Super Sparse Report...", E::Open, false, false, nullptr},
      {&F::Action_DriveSurvey, "Action_DriveSurvey", "Drive Survey...", E::Open, true, false,
       [](F& f) { f.Action_DriveSurveyExecute(); }},
      {&F::Action_Miniature, "Action_Miniature", "Miniatures...", E::Open, true, false,
       [](F& f) { f.Action_MiniatureExecute(); }},
      {nullptr, nullptr, nullptr, E::Always, true, false, nullptr},
      {&F::Action_RaidCalc, "Action_RaidCalc", "RAID Calculator", E::Always, true, false,
       [](F& f) { f.Action_RaidCalcExecute(); }},
  };
  return rows;
}

namespace {

constexpr const char* kNotBuilt = "This tool is not available in this build.";

// A tool without a window in this build: never enabled, and its hint says why.
void Mark_Not_Built(QAction* a) {
  a->setProperty("NotBuilt", true);
  a->setToolTip(kNotBuilt);
  a->setStatusTip(kNotBuilt);
}

bool Rule_Holds(TToolEnable e) {
  switch (e) {
    case TToolEnable::Always: return true;
    case TToolEnable::Open: return CurOpenCount > 0;
    case TToolEnable::ExpertOpen: return ExpertMode && CurOpenCount > 0;
    case TToolEnable::Expert: return ExpertMode;
  }
  return false;
}

}  // namespace

QMenu* TMainform::Tools_Menu() {
  if (auto* m = menuBar()->findChild<QMenu*>("Menu_Tools")) return m;
  QMenu* m = menuBar()->addMenu("&Tools");
  m->setObjectName("Menu_Tools");
  return m;
}

void TMainform::Build_Tools_Menu() {
  // Destructive drive operations refuse the members of the open array and the disks holding them.
  Install_Drive_Overwrite_Guard();
  Exit1 = new QAction("Exit", this);
  Exit1->setObjectName("Exit1");
  connect(Exit1, &QAction::triggered, this, [this] { Exit1Click(); });
  menuBar()->addAction(Exit1);
  QMenu* tools = Tools_Menu();
  Build_FsEvidence_Actions();  // makes and wires its own actions; they are put in order below
  tools->clear();
  for (const TToolRow& row : Tool_Rows()) {
    if (!row.Name) {
      tools->addSeparator();
    } else if (!row.Slot) {
      tools->addMenu(Build_Entropy_Menu(tools));
    } else {
      QAction*& a = this->*row.Slot;
      if (!a) {
        a = new QAction(row.Caption, this);
        a->setObjectName(row.Name);
        a->setVisible(row.VisibleAtStart);
        if (row.Run)
          connect(a, &QAction::triggered, this, [this, run = row.Run] { Run_Guarded([this, run] { run(*this); }); });
        else
          Mark_Not_Built(a);
      }
      tools->addAction(a);
    }
  }
  Action_CallSectorium->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_D));
  addAction(Action_CallSectorium);  // the shortcut works while the menu is closed
  QMenu* help = menuBar()->addMenu("&Help");
  help->setObjectName("Menu_Help");
  Action_Help = help->addAction("Content");
  Action_Help->setObjectName("Action_Help");
  connect(Action_Help, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_HelpExecute(); }); });
  Action_About = help->addAction("About...");
  Action_About->setObjectName("Action_About");
  Action_About->setToolTip("About this program...");
  connect(Action_About, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_AboutExecute(); }); });
  ExpertKeys_ = new TExpertKeyFilter([this] { Expert_Mode_On(); }, this);
  Update_Tools_Actions();
}

QMenu* TMainform::Build_Entropy_Menu(QMenu* parent) {
  auto* menu = new QMenu("Entropy algorithm", parent);
  menu->setObjectName("Menu_EntropyAlgorithm");
  auto* group = new QActionGroup(menu);
  group->setExclusive(true);
  static constexpr const char* kNames[] = {"Shannon1", "Collision1", "SerialCorrelation1", "ChiSquare1",
                                           "LZ4Compression1"};
  for (size_t k = 0; k < kEntropyMeasureItems.size(); ++k) {
    const TEntropyMeasureItem item = kEntropyMeasureItems[k];
    QAction* a = menu->addAction(item.Caption);
    a->setObjectName(kNames[k]);
    a->setCheckable(true);
    a->setChecked(CurEntropyMeasure == item.Measure);
    group->addAction(a);
    // Not stored: every run starts with the default measure.
    connect(a, &QAction::triggered, this, [measure = item.Measure] { CurEntropyMeasure = measure; });
  }
  return menu;
}

void TMainform::Update_Tools_Actions() {
  for (const TToolRow& row : Tool_Rows()) {
    if (!row.Slot || !row.Name) continue;
    QAction* a = this->*row.Slot;
    if (!a) continue;
    const bool on = !a->property("NotBuilt").toBool() && Rule_Holds(row.Enable);
    if (a->isEnabled() != on) a->setEnabled(on);
  }
}

void TMainform::Expert_Mode_On() {
  ExpertMode = true;
  for (const TToolRow& row : Tool_Rows())
    if (row.Slot && row.ExpertShows && this->*row.Slot) (this->*row.Slot)->setVisible(true);
  Update_Tools_Actions();
  // An entropy test window made before shows its source folder now; miniatures keep theirs.
  if (Tf_entropy* w = Entropy_Form()) w->Show_Entropy_Source(true);
}

void Run_From_Sector_Zero(const std::function<void()>& Work) {
  struct Restore {
    int64_t start;
    ~Restore() { Set_Raid_Start(start); }
  } restore{CurRaidStart};
  Set_Raid_Start(0);
  Work();
}

// The parity test maps the members from their first sector, not from the array's start.
void TMainform::Action_XORTestExecute() {
  Run_From_Sector_Zero([this] { Show_Xor_Test(this); });
}

void TMainform::Action_CreateProbeExecute() {
  if (CurOpenCount > 0) Show_Probe(this);
}
void TMainform::Action_AdvXorTestExecute() { Show_Adv_Xor_Test(this); }
void TMainform::Action_EntropyTestExecute() { Show_Entropy_Test(this); }
void TMainform::Action_EntropyDifferenceExecute() {
  if (ExpertMode && CurOpenCount > 0) Show_Entropy_Difference(this);
}
void TMainform::Action_DriveSurveyExecute() {
  if (CurOpenCount > 0) Show_Drive_Survey(this);
}
void TMainform::Action_MiniatureExecute() { Show_Miniatures(this); }
void TMainform::Action_CreateImageExecute() {
  // The sources are the disks attached now, open while the imaging window is.
  const std::unique_ptr<TDriveList> disks = Disks_Now();
  Tf_creimg2::Show_Create_Image(disks.get(), nullptr, true, this);
}

void TMainform::Action_ViewLogExecute() {
  CloseLogFile();  // the next entry opens the file again
  View_Text_File(LogFileName);
}

void TMainform::Action_CallSectoriumExecute() {
  auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
  rq::Action_CallSectoriumExecute(edit ? std::optional<std::string>(edit->text().toStdString()) : std::nullopt);
}

Tf_raidcalc* TMainform::Raid_Calc_Window() { return &RaidCalc.Get(this); }

void TMainform::Action_RaidCalcExecute() {
  // Not modal: the calculator stays beside the main window.
  To_Front(*Raid_Calc_Window()).activateWindow();
}

void TMainform::Action_HelpExecute() { Show_Help_For(QApplication::focusWidget() ? QApplication::focusWidget() : this); }

void TMainform::Action_AboutExecute() { Show_About(true, this); }

void TMainform::Exit1Click() { close(); }

}  // namespace rq
