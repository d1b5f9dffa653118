/*
 * Implements the read-only text viewer. View_Text_File resolves the file name, offering the open
 * dialog when it does not exist, then loads it into the single viewer and brings that to the
 * front. Load_File reads through Read_Text_File up to a byte limit, records whether it stopped
 * there and names the limit in the caption. ApplicationEvents1Idle rewrites the position label on
 * every caret or text change, and an event filter on the layout-less bottom panel places its three
 * controls by hand on each resize.
 */
#include "shell/u_viewtext.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>

#include "platform/uiservice.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "shell/ReInit.h"
#include "shell/onewindow.h"
#include "shell/textload.h"

namespace rq {

namespace {

TOneWindow<Tf_viewtext> Window;  // the one viewer of the run

}  // namespace

std::string View_Position_Text(int line, int column, int64_t length, int64_t lines) {
  return Format("%d/%d (%d bytes in %d lines)", line, column, length, lines);
}

Tf_viewtext::Tf_viewtext(QWidget* parent) : QDialog(parent) {
  setObjectName("f_viewtext");
  setModal(false);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  // Without the editable flag the text can be selected and copied with mouse or keyboard but not
  // changed.
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The style hint lets Qt fall back to another monospace font when this family is not installed.
  QFont mono("Lucida Console");
  mono.setStyleHint(QFont::Monospace);
  Memo1->setFont(mono);
  root->addWidget(Memo1, 1);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(40);
  // Panel1 has no layout of its own; the filter catches its resize events so that Panel1Resize can
  // place its children.
  Panel1->installEventFilter(this);
  Label_Line = new QLabel(Panel1);
  Label_Line->setObjectName("Label_Line");
  CheckBox1 = new QCheckBox("Word wrap", Panel1);
  CheckBox1->setObjectName("CheckBox1");
  // setChecked emits no clicked signal, which is why FormCreate calls CheckBox1Click to start the
  // memo wrapped.
  CheckBox1->setChecked(true);
  Button1 = new QPushButton("&Close", Panel1);  // default button; Esc closes the dialog as cancel
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  root->addWidget(Panel1);
  connect(Button1, &QPushButton::clicked, this, &Tf_viewtext::Button1Click);
  connect(CheckBox1, &QCheckBox::clicked, this, &Tf_viewtext::CheckBox1Click);
  // Qt has no idle event; the label follows every change of caret or text instead.
  connect(Memo1, &QPlainTextEdit::cursorPositionChanged, this, &Tf_viewtext::ApplicationEvents1Idle);
  connect(Memo1, &QPlainTextEdit::textChanged, this, &Tf_viewtext::ApplicationEvents1Idle);
  // Runs last, once every control exists and the signals are connected.
  FormCreate();
}

void Tf_viewtext::FormCreate() {
  resize(640, 480);
  PrepareForm(this);
  CheckBox1Click();
  ApplicationEvents1Idle();
}

void Tf_viewtext::Load_File(const std::string& FileName, int64_t maxBytes) {
  const TLoadedText t = Read_Text_File(FileName, maxBytes);
  // Set before setPlainText, whose textChanged already refreshes the label for the new text.
  truncated_ = t.Truncated;
  Memo1->setPlainText(t.Text);
  std::string caption = FileName;
  if (t.Truncated)
    caption += Format(" (only the first %.0n of %.0n bytes are shown)", static_cast<double>(maxBytes),
                      static_cast<double>(t.FileSize));
  setWindowTitle(QString::fromStdString(caption));
  ApplicationEvents1Idle();
}

void Tf_viewtext::ApplicationEvents1Idle() {
  const QTextCursor c = Memo1->textCursor();
  const QString text = Memo1->toPlainText();
  Label_Line->setText(QString::fromStdString(
      View_Position_Text(c.blockNumber() + 1, c.positionInBlock() + 1, text.size(), View_Line_Count(text))));
  // The label sits in a panel without a layout, so it must be resized by hand to fit the new text.
  Label_Line->adjustSize();
}

void Tf_viewtext::BitBtn1Click() { close(); }

void Tf_viewtext::Button1Click() { close(); }

void Tf_viewtext::CheckBox1Click() {
  Memo1->setLineWrapMode(CheckBox1->isChecked() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void Tf_viewtext::Panel1Resize() {
  Button1->adjustSize();
  // Centred both ways: in a 640×40 panel an 80×24 button lands at (280, 8).
  Button1->move((Panel1->width() - Button1->width()) / 2, (Panel1->height() - Button1->height()) / 2);
  // The label keeps 8 pixels from the left edge and the check box 8 from the right, both centred
  // vertically.
  Label_Line->move(8, (Panel1->height() - Label_Line->height()) / 2);
  CheckBox1->adjustSize();
  CheckBox1->move(Panel1->width() - CheckBox1->width() - 8, (Panel1->height() - CheckBox1->height()) / 2);
}

bool Tf_viewtext::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::Resize) Panel1Resize();
  // The event is passed on to the base filter, so Panel1 still handles its resize normally.
  return QDialog::eventFilter(watched, event);
}

// nullptr before the first View_Text_File and again after Free_Viewtext.
Tf_viewtext* f_viewtext() { return Window.Existing(); }

void View_Text_File(const std::string& FileName) {
  // The viewer is created here even when the dialog is then cancelled and nothing is loaded.
  Tf_viewtext& viewer = Window.Get();
  std::string name = FileName;
  std::error_code ec;
  // The error_code overload answers false on a file system error instead of throwing, so an
  // unreadable path is treated like a missing one.
  if (!std::filesystem::exists(name, ec)) {
    FileDlgRequest r;  // OpenDialog1
    r.Title = "Open log file for viewing";
    r.Filter = "Text files (*.txt);;All files (*)";
    r.InitialPath = std::filesystem::path(name).parent_path().string();
    const std::optional<std::string> chosen = Ui().Open_File_Dlg(r);
    if (!chosen) return;
    name = *chosen;
  }
  // A chosen name that does not exist ends silently without showing the viewer.
  if (!std::filesystem::exists(name, ec)) return;
  viewer.Load_File(name);
  To_Front(viewer);
}

// Destroys the viewer; the next View_Text_File builds a new one.
void Free_Viewtext() { Window.Free(); }

}  // namespace rq
