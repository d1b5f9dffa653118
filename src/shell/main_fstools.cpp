// The Tools menu entries of the file-system evidence tools.
#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include "analysis/process.h"
#include "shell/main.h"
#include "shell/u_supersparse.h"

namespace rq {

QMenu* TMainform::Tools_Menu() {
  if (auto* m = menuBar()->findChild<QMenu*>("Tools1")) return m;
  QMenu* m = menuBar()->addMenu("Tools");
  m->setObjectName("Tools1");
  return m;
}

void TMainform::Build_FsEvidence_Actions() {
  QMenu* tools = Tools_Menu();
  Action_SuperSparse = new QAction("Super Sparse Report...", this);
  Action_SuperSparse->setObjectName("Action_SuperSparse");
  // Stored invisible, and nothing makes it visible.
  Action_SuperSparse->setVisible(false);
  tools->addAction(Action_SuperSparse);
  connect(Action_SuperSparse, &QAction::triggered, this, [] {
    Run_Guarded([] {
      if (CurOpenCount > 0) Show_Superblock_Sparse(Log_Limited);
    });
  });
  connect(tools, &QMenu::aboutToShow, this, [this] { Action_SuperSparse->setEnabled(CurOpenCount > 0); });
}

}  // namespace rq
