#include "shell/qtui.h"

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QSemaphore>
#include <QThread>
#include <QThreadPool>
#include <algorithm>
#include <filesystem>
#include <memory>

#include "shell/dlgbox.h"
#include "shell/keyfilter.h"
#include "shell/outputfolder.h"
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

void Keep_Paint_Threads() {
  QThreadPool* pool = QThreadPool::globalInstance();
  const int n = std::clamp(QThread::idealThreadCount(), 1, kPaintThreads);
  pool->setMaxThreadCount(n);
  pool->setExpiryTimeout(-1);  // a pool thread, once made, never ends: none is made again
  // Each job holds its thread until all n have started, so that every start makes a thread of
  // its own instead of reusing one that finished. A start the system refused never runs its job
  // (the pool then has one thread less): the others wait for it a second at the most.
  auto started = std::make_shared<QSemaphore>();
  for (int k = 0; k < n; ++k)
    pool->start([started, n] {
      started->release();
      if (started->tryAcquire(n, 1000)) started->release(n);
    });
}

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

std::vector<std::string> Typed_File_Names(const std::string& Text, const std::string& Folder) {
  std::vector<std::string> names;
  auto add = [&](const std::string& name) {
    if (name.empty()) return;
    std::filesystem::path p(name);
    if (name == "~" || name.rfind("~/", 0) == 0) p = std::filesystem::path(Home_Folder()) / name.substr(name.size() > 1 ? 2 : 1);
    if (p.is_relative()) p = std::filesystem::path(Folder) / p;
    names.push_back(p.lexically_normal().string());
  };
  if (Text.find('"') == std::string::npos) {
    add(Text);
    return names;
  }
  // "a" "b" "c": every second piece between the quotes is a name
  size_t pos = 0;
  for (bool inside = false;; inside = !inside) {
    const size_t quote = Text.find('"', pos);
    if (inside) add(Text.substr(pos, quote == std::string::npos ? std::string::npos : quote - pos));
    if (quote == std::string::npos) break;
    pos = quote + 1;
  }
  return names;
}

std::vector<std::string> With_Typed_Names(std::vector<std::string> Selected, const std::vector<std::string>& Typed) {
  auto same = [](const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
  };
  for (const std::string& t : Typed)
    if (std::none_of(Selected.begin(), Selected.end(), [&](const std::string& s) { return same(s, t); }))
      Selected.push_back(t);
  return Selected;
}

namespace {

// A file dialog that keeps what its name field held when the user opened the files: the dialog
// rewrites the field from its list as it accepts.
class TTypedNamesDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;
  std::string Typed() const { return typed_; }
  void accept() override {
    if (const auto* edit = findChild<QLineEdit*>("fileNameEdit")) typed_ = edit->text().trimmed().toStdString();
    QFileDialog::accept();
  }

 private:
  std::string typed_;
};

}  // namespace

std::vector<std::string> TQtUi::Open_Files_Dlg(const FileDlgRequest& r) {
  TTypedNamesDialog d(QApplication::activeWindow(), Q(r.Title), Q(r.InitialPath), Q(r.Filter));
  d.setFileMode(QFileDialog::ExistingFiles);
  if (d.exec() != QDialog::Accepted) return {};
  std::vector<std::string> files;
  for (const QString& f : d.selectedFiles()) files.push_back(f.toStdString());
  // The dialog answers with the names its list holds: a name typed beside them that is not
  // there ("a.tcl" "gone.tcl") is dropped without a word. It is handed on with the others, so
  // that the caller, who opens each one, names it as not found.
  if (!d.Typed().empty())
    files = With_Typed_Names(std::move(files), Typed_File_Names(d.Typed(), d.directory().absolutePath().toStdString()));
  return files;
}

std::string Save_Name_For_Filter(const std::string& File, const std::string& Filter, const std::string& DefaultExt) {
  const size_t slash = File.rfind('/');
  const std::string name = slash == std::string::npos ? File : File.substr(slash + 1);
  if (name.empty()) return File;
  const size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) return File;
  std::string ext = DefaultExt;
  const size_t open = Filter.rfind('('), close = Filter.rfind(')');
  if (open != std::string::npos && close != std::string::npos && close > open) {
    const std::string patterns = Filter.substr(open + 1, close - open - 1);
    const bool single = patterns.find_first_of(" ;") == std::string::npos;
    if (single && patterns.rfind("*.", 0) == 0 && patterns.find_first_of("*?[", 2) == std::string::npos &&
        patterns.size() > 2)
      ext = patterns.substr(2);
  }
  if (ext.empty()) return File;
  const std::string stem = !name.empty() && name.back() == '.' ? File.substr(0, File.size() - 1) : File;
  return stem + "." + ext;
}

std::optional<std::string> TQtUi::Save_File_Dlg(const FileDlgRequest& r) {
  QFileDialog d(QApplication::activeWindow(), Q(r.Title), Q(r.InitialPath), Q(r.Filter));
  d.setAcceptMode(QFileDialog::AcceptSave);
  // No fixed default suffix: the extension follows the file type the user chose.
  if (d.exec() != QDialog::Accepted || d.selectedFiles().isEmpty()) return std::nullopt;
  const std::string file = d.selectedFiles().first().toStdString();
  if (file.empty()) return std::nullopt;
  return Save_Name_For_Filter(file, d.selectedNameFilter().toStdString(), r.DefaultExt);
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
