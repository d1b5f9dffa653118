#include "shell/qtui.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>

#include "shell/dlgbox.h"
#include "shell/keyfilter.h"
#include "shell/qtmeasure.h"
#include "shell/u_htmlinfo.h"

namespace rq {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

std::optional<std::string> Picked(const QString& path) {
  if (path.isEmpty()) return std::nullopt;
  return path.toStdString();
}

// Runs a box modally; a box that did not run (no application) answers 0.
int Run(TDialogBox& box) { return qApp ? box.exec() : 0; }

}  // namespace

void Set_Status_Panel(QStatusBar* bar, int index, const std::string& text) {
  if (!bar || index < 0) return;
  for (int i = 0; i <= index; ++i) {
    QString name = QString("StatusPanel%1").arg(i);
    if (bar->findChild<QLabel*>(name)) continue;
    auto* l = new QLabel(bar);
    l->setObjectName(name);
    bar->addWidget(l);
  }
  auto* l = bar->findChild<QLabel*>(QString("StatusPanel%1").arg(index));
  l->setText(Q(text));
  l->setFixedWidth(QFontMetrics(bar->font()).horizontalAdvance(Q(text)) + 5);
}

TQtUi::TQtUi() : previous_(Set_Ui(this)) {}
TQtUi::~TQtUi() { Set_Ui(previous_); }

int TQtUi::Message_Dlg(const MessageDlgRequest& r) {
  auto box = Create_Message_Box(r, QApplication::activeWindow());
  int res = Run(*box);
  return res > 0 ? res : mrCancel;
}

int TQtUi::Task_Dlg(TaskDlgRequest& r) {
  auto box = Create_Task_Box(r, QApplication::activeWindow());
  int res = Run(*box);
  if (res <= 0) return mrCancel;  // did not run: VerificationChecked stays as it was
  r.VerificationChecked = box->Verification_Checked();
  return res;
}

int TQtUi::Error_Stack_Dlg(const ErrorStackDlgRequest& r) {
  auto box = Create_Error_Box(r, QApplication::activeWindow());
  int res = Run(*box);
  return res > 0 ? res : mrCancel;
}

std::optional<std::string> TQtUi::Open_File_Dlg(const FileDlgRequest& r) {
  return Picked(QFileDialog::getOpenFileName(QApplication::activeWindow(), Q(r.Title), Q(r.InitialPath), Q(r.Filter)));
}

std::vector<std::string> TQtUi::Open_Files_Dlg(const FileDlgRequest& r) {
  std::vector<std::string> files;
  for (const QString& f : QFileDialog::getOpenFileNames(QApplication::activeWindow(), Q(r.Title), Q(r.InitialPath), Q(r.Filter)))
    files.push_back(f.toStdString());
  return files;
}

std::optional<std::string> TQtUi::Save_File_Dlg(const FileDlgRequest& r) {
  QFileDialog d(QApplication::activeWindow(), Q(r.Title), Q(r.InitialPath), Q(r.Filter));
  d.setAcceptMode(QFileDialog::AcceptSave);
  d.setDefaultSuffix(Q(r.DefaultExt));
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  return Picked(d.selectedFiles().first());
}

std::optional<std::string> TQtUi::Select_Folder_Dlg(const FileDlgRequest& r) {
  return Picked(QFileDialog::getExistingDirectory(QApplication::activeWindow(), Q(r.Title), Q(r.InitialPath)));
}

void TQtUi::Show_Html_Info(const std::string& caption, const std::string& html, int width, int height) {
  rq::Show_Html_Info(caption, html, 0, 0, true, 2, width, height, nullptr, false);
}

void TQtUi::Beep() { QApplication::beep(); }

void TQtUi::Set_Cursor(TCursor c) {
  cursor_ = c;
  while (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
  if (c == TCursor::crHourGlass) QApplication::setOverrideCursor(Qt::WaitCursor);
  else if (c == TCursor::crAppStart) QApplication::setOverrideCursor(Qt::BusyCursor);
}

void TQtUi::Set_Status_Text(int panel, const std::string& text) { rq::Set_Status_Panel(status_, panel, text); }

void TQtUi::Process_Messages() { QCoreApplication::processEvents(); }

TQtServices::TQtServices()
    : keys_(std::make_unique<TKeyStateFilter>()),
      measurer_(std::make_unique<TQtTextMeasurer>()),
      screen_(std::make_unique<TQtScreenInfo>()),
      prevMeasurer_(Set_Text_Measurer(measurer_.get())),
      prevScreen_(Set_Screen_Info(screen_.get())) {}

TQtServices::~TQtServices() {
  Set_Screen_Info(prevScreen_);
  Set_Text_Measurer(prevMeasurer_);
}

}  // namespace rq
