/*
 * Runs start-up work once, lazily, before the first documents-folder query or form preparation: it
 * may turn off native dialogs and caches the documents folder. ReInit_Reset undoes both.
 */
#include "shell/ReInit.h"

#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <algorithm>

#include "foundation/Subs.h"

namespace rq {
namespace {

struct TReInitState {
  bool Started = false;   // the start-up work ran
  std::string Documents;  // the documents folder; "" when unknown
};

TReInitState& State() {
  static TReInitState s;
  return s;
}

void Ensure_Started() {
  if (!State().Started) ReInit_Startup(Is_WinPE, My_Documents_Path);
}

}  // namespace

void ReInit_Startup(const std::function<bool()>& isWinPE, const std::function<std::string()>& documents) {
  TReInitState& s = State();
  // Started is set before the callbacks run, so a throwing callback still counts as started and is
  // not retried; Documents then stays empty.
  s.Started = true;
  s.Documents.clear();
  try {
    // Windows PE lacks the shell parts the newest dialogs need; the classic ones always work.
    if (isWinPE()) QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);
    s.Documents = documents();
  } catch (...) {
    s.Documents.clear();
  }
}

void ReInit_Reset() {
  State() = TReInitState{};
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, false);
}

std::string MyDocumentsFolder() {
  Ensure_Started();
  return State().Documents;
}

void PrepareForm(QWidget* Form) {
  Ensure_Started();
  for (QLabel* label : Form->findChildren<QLabel*>())
    if (QWidget* focus = label->buddy()) label->setToolTip(focus->toolTip());
}

void FitFlowPanelHeight(QWidget* Panel, int Extra) {
  int bottom = 0;
  const int top = Panel->contentsRect().top();
  for (QWidget* child : Panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
    if (!child->isWindow()) bottom = std::max(bottom, child->geometry().bottom() + 1 - top);
  const int chrome = Panel->height() - Panel->contentsRect().height();  // frame and margins
  Panel->setFixedHeight(Extra + bottom + chrome);
}

}  // namespace rq
