/*
 * Builds the progress window: a framed panel with the message label, a fixed-width navy gauge and
 * a line of random bits in a small monospaced font, plus a Stop button under the panel. Setup
 * resets the state and shows the window, ChangeProgress feeds it, and Update pumps events and
 * turns a detected Esc into a stop request. Stop_Requested reads the request and clears it. While
 * the window is visible, closing it or pressing Esc only sets StopRequest.
 */
#include "shell/u_progre.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/Subs_ui.h"
#include "platform/keystate.h"
#include "platform/uiservice.h"
#include "shell/helpers_ui.h"

namespace rq {

namespace {

const char* const kAnimationFont = "Courier New";
constexpr int kAnimationFontSize = 6;
constexpr int kGaugeWidth = 345;

QLabel* Named_Label(const char* name, QWidget* parent) {
  auto* l = new QLabel(parent);
  l->setObjectName(name);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  return l;
}

}  // namespace

// bits_ is seeded from std::random_device, so the running line differs from one run to the next.
Tf_progre::Tf_progre(QWidget* parent) : QDialog(parent), bits_(std::random_device{}()) {
  setObjectName("f_progre");
  setWindowTitle("Progress...");
  // While an operation pumps events, no other window of the program may start another one.
  setWindowModality(Qt::ApplicationModal);
  Panel1 = new QFrame(this);
  Panel1->setObjectName("Panel1");
  Label_Total = Named_Label("Label_Total", Panel1);
  Gauge1 = new QProgressBar(Panel1);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setRange(0, 100);
  Gauge1->setFixedWidth(kGaugeWidth);
  Gauge1->setStyleSheet("QProgressBar::chunk { background-color: navy; }");
  Label_Animation = Named_Label("Label_Animation", Panel1);
  Label_Animation->setFont(QFont(kAnimationFont, kAnimationFontSize));
  BitBtn1 = new QPushButton("&Stop", this);
  BitBtn1->setObjectName("BitBtn1");
  BitBtn1->setAutoDefault(false);
  connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

  auto* panel = new QVBoxLayout(Panel1);
  panel->addWidget(Label_Total);
  panel->addWidget(Gauge1, 0, Qt::AlignHCenter);
  panel->addWidget(Label_Animation);
  auto* col = new QVBoxLayout(this);
  col->addWidget(Panel1);
  col->addWidget(BitBtn1, 0, Qt::AlignHCenter);
}

void Tf_progre::Setup(const std::string& ATitle) {
  StopRequest = false;
  Label_Total->clear();
  Label_Animation->clear();
  Gauge1->setValue(0);
  // Rnds is the gauge's width divided by the width of one digit in the animation font. For
  // example, with a 5-pixel digit, 345 / 5 = 69 characters. A zero or negative digit width gives
  // 1.
  int digit = Text_Width("0", kAnimationFont, kAnimationFontSize);
  Rnds = std::max(1, digit > 0 ? Gauge1->width() / digit : 1);
  setWindowTitle(QString::fromStdString(ATitle));
  show();
  Update();
}

void Tf_progre::ChangeProgress(const std::string& AMsg, int32_t Perc) {
  Gauge1->setValue(std::clamp(Perc, 0, 100));
  Label_Total->setText(QString::fromStdString(AMsg));
  // Keeping Rnds - 1 characters before prepending holds the line at Rnds at most. With Rnds = 1,
  // left(0) is empty and only the new digit shows.
  QString line = Label_Animation->text().left(Rnds - 1);
  line.prepend(QLatin1Char(bits_() % 2 ? '1' : '0'));
  Label_Animation->setText(line);
  Update();
}

bool Tf_progre::Stop_Requested() {
  bool r = StopRequest;
  StopRequest = false;
  return r;
}

void Tf_progre::Update() {
  // The window is raised only by the outer call. A nested call, made while events are being
  // pumped, only repaints.
  if (!pumping_) raise();
  // Pump_Progress_Events receives the pumping_ flag, and a true answer from it becomes a stop
  // request.
  if (Pump_Progress_Events(this, pumping_)) StopRequest = true;
}

void Tf_progre::BitBtn1Click() { StopRequest = true; }

void Tf_progre::closeEvent(QCloseEvent* e) {
  // While the window is visible, closing it does not hide it.
  if (!isVisible()) return;  // nothing runs: let it close
  // The operation hides the window when it ends; the close box only asks it to stop.
  e->ignore();
  StopRequest = true;
}

void Tf_progre::reject() {
  // Esc must not hide the window under a running operation; the key test in Update sees it.
}

}  // namespace rq
