// The main window's Tools menu.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "shell/main.h"
#include "shell/u_creimg2.h"
#include "shell/u_fcopy.h"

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
  Action_CreateImage = new QAction("Create single image file...", this);
  Action_CreateImage->setObjectName("Action_CreateImage");
  connect(Action_CreateImage, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_CreateImageExecute(); }); });
  Tools_Menu()->addAction(Action_CreateImage);
}

void TMainform::Action_CreateImageExecute() { Tf_creimg2::Show_Create_Image(DList.get(), nullptr, true, this); }

}  // namespace rq
