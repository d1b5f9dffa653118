// The main window's Tools menu: single-drive imaging, the parity tests, the entropy chart and the
// miniatures.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "shell/main.h"
#include "shell/u_advxor_form.h"
#include "shell/u_creimg2.h"
#include "shell/u_entropy_form.h"
#include "shell/u_fcopy.h"
#include "shell/u_miniature_form.h"
#include "shell/u_probe_form.h"
#include "shell/u_xortest_form.h"

namespace rq {

QMenu* TMainform::Tools_Menu() {
  if (auto* m = menuBar()->findChild<QMenu*>("Menu_Tools")) return m;
  QMenu* m = menuBar()->addMenu("&Tools");
  m->setObjectName("Menu_Tools");
  return m;
}

void TMainform::Build_Tools_Menu() {
  // Destructive drive operations refuse the members of the open array and the disks holding them.
  Install_Drive_Overwrite_Guard();
  QMenu* tools = Tools_Menu();
  auto add = [&](QAction*& a, const char* name, const char* text, void (TMainform::*run)()) {
    a = tools->addAction(text);
    a->setObjectName(name);
    connect(a, &QAction::triggered, this, [this, run] { Run_Guarded([this, run] { (this->*run)(); }); });
  };
  add(Action_CreateProbe, "Action_CreateProbe", "Create RAID probe...", &TMainform::Action_CreateProbeExecute);
  tools->addSeparator();
  add(Action_XORTest, "Action_XORTest", "XOR Test...", &TMainform::Action_XORTestExecute);
  add(Action_AdvXorTest, "Action_AdvXorTest", "Advanced XOR Test...", &TMainform::Action_AdvXorTestExecute);
  add(Action_EntropyTest, "Action_EntropyTest", "Entropy Test...", &TMainform::Action_EntropyTestExecute);
  add(Action_Miniature, "Action_Miniature", "Miniatures...", &TMainform::Action_MiniatureExecute);
  add(Action_CreateImage, "Action_CreateImage", "Create single image file...", &TMainform::Action_CreateImageExecute);
  Build_FsEvidence_Actions();
}

void TMainform::Update_Tools_Actions() {
  // The tools that read the members need one open; the advanced test says so itself.
  for (QAction* a : {Action_CreateProbe, Action_XORTest, Action_EntropyTest, Action_Miniature})
    if (a) a->setEnabled(CurOpenCount > 0);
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
void TMainform::Action_MiniatureExecute() { Show_Miniatures(this); }
void TMainform::Action_CreateImageExecute() { Tf_creimg2::Show_Create_Image(DList.get(), nullptr, true, this); }

}  // namespace rq
