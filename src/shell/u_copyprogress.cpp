#include "shell/u_copyprogress.h"

#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/Subs_ui.h"
#include "platform/uiservice.h"

namespace rq {

namespace {

QLabel* Named_Label(const QString& name, const QString& text, QWidget* parent) {
  auto* l = new QLabel(text, parent);
  l->setObjectName(name);
  return l;
}

// A panel with a caption on the left and the given widget beside it.
QFrame* Captioned_Panel(const QString& name, const QString& caption, QWidget* content, QWidget* parent) {
  auto* panel = new QFrame(parent);
  panel->setObjectName(name);
  auto* row = new QHBoxLayout(panel);
  row->addWidget(new QLabel(caption, panel), 0, Qt::AlignTop);
  content->setParent(panel);
  row->addWidget(content, 1);
  return panel;
}

}  // namespace

Tf_copyprogress::Tf_copyprogress(QWidget* parent) : QDialog(parent) {
  setObjectName("f_copyprogress");
  setWindowTitle("Copying RAID");
  LB_Raid = new QListWidget;
  LB_Raid->setObjectName("LB_Raid");
  LB_Raid->setFrameShape(QFrame::NoFrame);
  Label_Dest = Named_Label("Label_Dest", "", nullptr);
  Label_Sector = Named_Label("Label_Sector", "", this);
  Label_Time = Named_Label("Label_Time", "", this);
  Label_Sector->setAlignment(Qt::AlignCenter);
  Label_Time->setAlignment(Qt::AlignCenter);
  Gauge1 = new QProgressBar(this);
  Gauge1->setObjectName("Gauge1");
  Gauge1->setRange(0, 100);
  Button1 = new QPushButton("&Cancel", this);
  Button1->setObjectName("Button1");
  Button1->setAutoDefault(false);
  connect(Button1, &QPushButton::clicked, this, [this] { BitBtn1Click(); });

  auto* col = new QVBoxLayout(this);
  col->addWidget(Captioned_Panel("Panel_From", "From:", LB_Raid, this));
  col->addWidget(Captioned_Panel("Panel_To", "To:", Label_Dest, this));
  col->addWidget(Label_Sector);
  col->addWidget(Label_Time);
  col->addWidget(Gauge1);
  col->addWidget(Button1, 0, Qt::AlignHCenter);
  resize(480, 320);
}

void Tf_copyprogress::Prepare_Job(Proc_Copy_Job job) { Job = std::move(job); }

int Tf_copyprogress::Show_Modal() {
  failure_ = nullptr;
  return exec();
}

void Tf_copyprogress::showEvent(QShowEvent* e) {
  QDialog::showEvent(e);
  ran_this_show_ = false;
  const uint64_t serial = ++show_serial_;
  // Start the job only once the window is on the screen and inside its modal loop.
  QMetaObject::invokeMethod(this, [this, serial] { ApplicationEvents1Message(serial); }, Qt::QueuedConnection);
}

void Tf_copyprogress::ApplicationEvents1Message(uint64_t serial) {
  if (serial != show_serial_ || ran_this_show_ || !isVisible()) return;
  ran_this_show_ = true;
  if (!Job) {
    done(mrCancel);
    return;
  }
  Running = true;
  job_active_ = true;
  try {
    Job(LB_Raid, Label_Sector, Label_Time, Label_Dest, Gauge1, Running);
  } catch (...) {
    // Nothing may cross the event loop: the caller rethrows after the window has closed.
    failure_ = std::current_exception();
    Running = false;
  }
  job_active_ = false;
  done(Running ? mrOk : mrCancel);
}

void Tf_copyprogress::BitBtn1Click() {
  // One question at a time (every way of closing leads here, also while the question is open),
  // and none once the job was told to stop.
  if (asking_ || (job_active_ && !Running)) return;
  asking_ = true;
  const bool stop = Confirm_Cancel("");
  asking_ = false;
  if (stop) Running = false;
}

void Tf_copyprogress::reject() {
  // Esc presses Cancel; the window closes only when the job returns.
  if (job_active_) BitBtn1Click();
}

void Tf_copyprogress::closeEvent(QCloseEvent* e) {
  e->ignore();
  if (job_active_) BitBtn1Click();
}

}  // namespace rq
