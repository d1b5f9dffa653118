#include "shell/u_viewtext.h"

#include <QCheckBox>
#include <QEvent>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QStringDecoder>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>
#include <filesystem>
#include <fstream>

#include "platform/uiservice.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "shell/ReInit.h"

namespace rq {

namespace {

// The one viewer of the run; a QPointer so that a viewer freed by Qt is never used again.
QPointer<Tf_viewtext> g_viewer;

struct TLoadedText {
  QString Text;
  int64_t FileSize = 0;
  bool Truncated = false;
};

// Drops the bytes of a UTF-8 sequence that the byte limit cut short, so that a cut file does not
// count as invalid UTF-8 only for its last character.
void Trim_Cut_Sequence(QByteArray& bytes) {
  int i = bytes.size() - 1, back = 0;
  while (i >= 0 && back < 3 && (static_cast<uint8_t>(bytes[i]) & 0xC0) == 0x80) --i, ++back;
  if (i < 0) return;
  const auto lead = static_cast<uint8_t>(bytes[i]);
  const int need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
  if (need > back + 1) bytes.truncate(i);
}

// UTF-8 when the bytes are valid UTF-8, otherwise Latin-1 (every byte stays one character).
QString Decode_Text(const QByteArray& bytes) {
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return QString::fromLatin1(bytes);
}

// Reads at most maxBytes of a regular file. Raises EFOpenError when it is no regular file or
// cannot be read (a pipe or device could block or never end).
TLoadedText Read_Text_File(const std::string& name, int64_t maxBytes) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(name, ec))
    throw EFOpenError(Format("Cannot open file \"%s\". It is not a regular file.", name));
  std::ifstream in(name, std::ios::binary);
  if (!in) throw EFOpenError(Format("Cannot open file \"%s\".", name));
  TLoadedText r;
  const auto size = std::filesystem::file_size(name, ec);
  r.FileSize = ec ? 0 : static_cast<int64_t>(size);
  QByteArray bytes(static_cast<qsizetype>(std::max<int64_t>(0, maxBytes)), '\0');
  in.read(bytes.data(), bytes.size());
  if (in.bad()) throw EFOpenError(Format("Cannot read file \"%s\".", name));
  bytes.truncate(static_cast<qsizetype>(in.gcount()));
  // One byte more tells a file of exactly maxBytes from a longer one, also while it grows.
  r.Truncated = bytes.size() == maxBytes && in.peek() != std::char_traits<char>::eof();
  if (r.Truncated) Trim_Cut_Sequence(bytes);
  r.FileSize = std::max<int64_t>(r.FileSize, bytes.size());
  r.Text = Decode_Text(bytes);
  return r;
}

}  // namespace

std::string View_Position_Text(int line, int column, int64_t length, int64_t lines) {
  return Format("%d/%d (%d bytes in %d lines)", line, column, length, lines);
}

int64_t View_Line_Count(const QString& text) {
  if (text.isEmpty()) return 0;
  const int64_t breaks = text.count(QLatin1Char('\n'));
  return breaks + (text.endsWith(QLatin1Char('\n')) ? 0 : 1);
}

Tf_viewtext::Tf_viewtext(QWidget* parent) : QDialog(parent) {
  setObjectName("f_viewtext");
  setModal(false);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  Memo1 = new QPlainTextEdit(this);
  Memo1->setObjectName("Memo1");
  Memo1->setReadOnly(true);
  Memo1->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  Memo1->setFrameShape(QFrame::NoFrame);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  QFont mono("Lucida Console");
  mono.setStyleHint(QFont::Monospace);
  Memo1->setFont(mono);
  root->addWidget(Memo1, 1);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  Panel1->setFixedHeight(40);
  Panel1->installEventFilter(this);
  Label_Line = new QLabel(Panel1);
  Label_Line->setObjectName("Label_Line");
  CheckBox1 = new QCheckBox("Word wrap", Panel1);
  CheckBox1->setObjectName("CheckBox1");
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
  Label_Line->adjustSize();
}

void Tf_viewtext::BitBtn1Click() { close(); }

void Tf_viewtext::Button1Click() { close(); }

void Tf_viewtext::CheckBox1Click() {
  Memo1->setLineWrapMode(CheckBox1->isChecked() ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
}

void Tf_viewtext::Panel1Resize() {
  Button1->adjustSize();
  Button1->move((Panel1->width() - Button1->width()) / 2, (Panel1->height() - Button1->height()) / 2);
  Label_Line->move(8, (Panel1->height() - Label_Line->height()) / 2);
  CheckBox1->adjustSize();
  CheckBox1->move(Panel1->width() - CheckBox1->width() - 8, (Panel1->height() - CheckBox1->height()) / 2);
}

bool Tf_viewtext::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Panel1 && event->type() == QEvent::Resize) Panel1Resize();
  return QDialog::eventFilter(watched, event);
}

Tf_viewtext* f_viewtext() { return g_viewer.data(); }

void View_Text_File(const std::string& FileName) {
  if (!g_viewer) g_viewer = new Tf_viewtext;
  std::string name = FileName;
  std::error_code ec;
  if (!std::filesystem::exists(name, ec)) {
    FileDlgRequest r;  // OpenDialog1
    r.Title = "Open log file for viewing";
    r.Filter = "Text files (*.txt);;All files (*)";
    r.InitialPath = std::filesystem::path(name).parent_path().string();
    const std::optional<std::string> chosen = Ui().Open_File_Dlg(r);
    if (!chosen) return;
    name = *chosen;
  }
  if (!std::filesystem::exists(name, ec)) return;
  g_viewer->Load_File(name);
  g_viewer->show();
  g_viewer->raise();
}

void Free_Viewtext() { delete g_viewer.data(); }

}  // namespace rq
