/*
 * Builds the "Copying..." window that drive-level copies report their progress to, and installs
 * the overwrite guard for such copies. The constructor stacks a From panel and a To panel inside
 * panels_. Below them it adds a total line, a time line, a percent bar, a running line of random
 * digits and a read-error line, with a Stop button underneath. An operation calls Setup once to
 * fill and show the window, then ChangeProgress for each step, polls Stop_Requested, and ends with
 * Remove. StopRequest is set by the Stop button, the close box and Update's event pumping, and
 * Stop_Requested reads and clears it. AllowClose is cleared by Setup and set by Remove, and it
 * decides whether closeEvent and reject let the window go.
 */
#include "shell/u_fcopy.h"

#include <QCloseEvent>
#include <QFontMetrics>
#include <QFrame>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <algorithm>

#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/format.h"
#include "platform/clock.h"
#include "platform/keystate.h"
#include "platform/uiservice.h"
#include "shell/helpers_ui.h"
#include "shell/copyjob.h"
#include "shell/named.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

TOneWindow<Tf_fcopy> Window;  // the drive copy window; it lives to the end of the program

// A fixed-pitch font, so the running line's capacity can be computed from the width of a single
// "0".
const char* const kAnimationFont = "Courier New";
constexpr int kAnimationFontSize = 8;
// Pixel width the From path is elided to and the To path is shortened to; the minimum window width
// adds 60 to it.
constexpr int kPathWidth = 380;
constexpr int kBottomHeight = 51;

// A named label centred both ways; the parent passed in owns it.
QLabel* Centred(const char* name, QWidget* parent) {
  auto* l = Named(new QLabel(parent), name);
  l->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
  return l;
}

}  // namespace

// bits_ is seeded from std::random_device, so the running line differs from run to run. The dialog
// font is 8 points when Large_Fonts() holds and 10 otherwise.
Tf_fcopy::Tf_fcopy(QWidget* parent) : QDialog(parent), bits_(std::random_device{}()) {
  setObjectName("f_fcopy");
  setWindowTitle("Copying...");
  setWindowFlags(windowFlags() & ~Qt::WindowContextHelpButtonHint);
  QFont f = font();
  f.setPointSize(Large_Fonts() ? 8 : 10);
  setFont(f);
  Panel_Client = Named(new QFrame(this), "Panel_Client");

  Panel_From = Named(new QFrame(Panel_Client), "Panel_From");
  Label_From = Named(new QLabel("From:", Panel_From), "Label_From");
  Label_FromHd = Named(new QLabel(Panel_From), "Label_FromHd");
  Label3 = Named(new QLabel("SECTOR:OFFSET", Panel_From), "Label3");
  Label_FromSecOffset = Named(new QLabel(Panel_From), "Label_FromSecOffset");
  auto* from = new QVBoxLayout(Panel_From);
  from->addWidget(Label_From);
  from->addWidget(Label_FromHd);
  from->addWidget(Label3);
  from->addWidget(Label_FromSecOffset);
  Panel_From->setFrameShape(QFrame::StyledPanel);

  Panel_To = Named(new QFrame(Panel_Client), "Panel_To");
  Label_To = Named(new QLabel("To:", Panel_To), "Label_To");
  Label_ToHd = Named(new QLabel("Image file:", Panel_To), "Label_ToHd");
  Label_ToFile = Named(new QLabel(Panel_To), "Label_ToFile");
  auto* to = new QVBoxLayout(Panel_To);
  to->addWidget(Label_To);
  to->addWidget(Label_ToHd);
  to->addWidget(Label_ToFile);
  Panel_To->setFrameShape(QFrame::StyledPanel);

  Label_Total = Centred("Label_Total", Panel_Client);
  Label_Time = Centred("Label_Time", Panel_Client);
  // The same 0..100 range that ChangeProgress clamps Perc to.
  AdvMetroFileProgress = Named(new QProgressBar(Panel_Client), "AdvMetroFileProgress");
  AdvMetroFileProgress->setRange(0, 100);
  Label_Animation = Centred("Label_Animation", Panel_Client);
  Label_Animation->setFont(QFont(kAnimationFont, kAnimationFontSize));
  Label_Animation->setStyleSheet("color: green;");
  Label_ReadErrors = Centred("Label_ReadErrors", Panel_Client);
  Label_ReadErrors->setText("Read errors: ");

  auto* client = new QVBoxLayout(Panel_Client);
  // panels_ holds only the two panels, so Setup can reorder them without disturbing the lines
  // below.
  panels_ = new QVBoxLayout;
  panels_->addWidget(Panel_From);
  panels_->addWidget(Panel_To);
  client->addLayout(panels_);
  client->addWidget(Label_Total);
  client->addWidget(Label_Time);
  client->addWidget(AdvMetroFileProgress);
  client->addWidget(Label_Animation);
  client->addWidget(Label_ReadErrors);

  Panel_Bottom = Named(new QFrame(this), "Panel_Bottom");
  Panel_Bottom->setFixedHeight(kBottomHeight);
  QFont bf = Panel_Bottom->font();
  bf.setPointSize(Large_Fonts() ? 11 : 14);
  Panel_Bottom->setFont(bf);
  Button_Stop = Named(new QPushButton("Stop", Panel_Bottom), "Button_Stop");
  // Without auto-default, Enter does not press Stop as the dialog's default button.
  Button_Stop->setAutoDefault(false);
  connect(Button_Stop, &QPushButton::clicked, this, [this] { Button_StopClick(); });
  auto* bottom = new QVBoxLayout(Panel_Bottom);
  bottom->addWidget(Button_Stop, 0, Qt::AlignCenter);

  auto* col = new QVBoxLayout(this);
  col->addWidget(Panel_Client, 1);
  col->addWidget(Panel_Bottom);
  setMinimumWidth(kPathWidth + 60);
}

void Tf_fcopy::Setup(const std::string& FromHd, const std::string& ToFile, const std::string& FromSecOffset,
                     int64_t ATotal, bool Reverse) {
  // The design order is From above To; writing a file to a drive puts the file's panel on top.
  panels_->removeWidget(Panel_From);
  // Both panels are removed and added back in the wanted order; with Reverse, Panel_To goes first
  // and Panel_From second.
  panels_->removeWidget(Panel_To);
  panels_->addWidget(Reverse ? Panel_To : Panel_From);
  panels_->addWidget(Reverse ? Panel_From : Panel_To);
  Label_From->setText(Reverse ? "To:" : "From:");
  Label_To->setText(Reverse ? "From:" : "To:");
  // Cleared so that a stop requested during an earlier run does not end this one at once.
  StopRequest = false;
  Label3->setText("SECTOR:OFFSET");
  Label3->show();
  DisplayMode = 0;
  const QString hd = QString::fromStdString(FromHd);
  // The drive text is elided at the right to kPathWidth pixels, and the tooltip keeps the full
  // text.
  Label_FromHd->setText(QFontMetrics(Label_FromHd->font()).elidedText(hd, Qt::ElideRight, kPathWidth));
  Label_FromHd->setToolTip(hd);
  Label_FromSecOffset->setText(QString::fromStdString(FromSecOffset));
  const QFont pf = Label_ToFile->font();
  Label_ToFile->setText(
      QString::fromStdString(Shorten_Path(pf.family().toStdString(), pf.pointSize(), ToFile, kPathWidth)));
  Label_ToFile->setToolTip(QString::fromStdString(ToFile));
  Label_Total->clear();
  Label_Time->clear();
  Label_Animation->clear();
  Label_ReadErrors->clear();
  Total = ATotal;
  AdvMetroFileProgress->setValue(0);
  // Rnds is the bar width in digits, at least 1; a 380-pixel bar with 7-pixel digits gives 54.
  const int digit = Text_Width("0", kAnimationFont, kAnimationFontSize);
  Rnds = std::max(1, digit > 0 ? AdvMetroFileProgress->width() / digit : 1);
  // The base from which ChangeProgress measures elapsed time for the time-remaining estimate.
  StartMs = Monotonic_Ms();
  // Until Remove runs, the close box and Esc only request a stop.
  AllowClose = false;
  // The window is shown first, and Update then lets pending events run so it appears before the
  // operation goes on.
  show();
  Update();
}

void Tf_fcopy::ChangeProgress(int64_t CurByte, int32_t Perc, const std::string& Extra) {
  AdvMetroFileProgress->setValue(std::clamp(Perc, 0, 100));
  // Sector counts are the byte counts divided by 512 with integer division; CurByte 1,000,000
  // shows 1953 sectors.
  const std::string total = DisplayMode != 0
                                ? Format("Processed: %.0n (of %.0n) sectors", double(CurByte / 512), double(Total / 512))
                                : Format("Processed: %.0n (of %.0n) bytes", double(CurByte), double(Total));
  Label_Total->setText(QString::fromStdString(total));
  // Elapsed milliseconds are turned into days (86,400,000 ms a day) for Remaining_Time_Str;
  // 43,200,000 ms gives 0.5.
  const double elapsedDays = double(Monotonic_Ms() - StartMs) / 86400000.0;
  Label_Time->setText(QString::fromStdString(Format("Time remaining: %s", Remaining_Time_Str(elapsedDays, 0, Total, CurByte)) +
                                             " (" + std::to_string(Perc) + "% done)"));
  // The first Rnds-1 characters are kept and a new bit is put in front. The line grows until it is
  // Rnds long, then shifts right, dropping its last digit each step.
  QString line = Label_Animation->text().left(Rnds - 1);
  line.prepend(QLatin1Char(bits_() % 2 ? '1' : '0'));
  Label_Animation->setText(line);
  Label_ReadErrors->setText(QString::fromStdString(Extra));
  Update();
}

bool Tf_fcopy::Stop_Requested() {
  const bool r = StopRequest;
  StopRequest = false;
  return r;
}

void Tf_fcopy::Remove() {
  // After the operation ends, the close box and Esc close the window normally.
  AllowClose = true;
  hide();
}

void Tf_fcopy::Update() {
  // A true result from pumping events is turned into a stop request.
  if (Pump_Progress_Events(this, pumping_)) StopRequest = true;
}

void Tf_fcopy::closeEvent(QCloseEvent* e) {
  // Every close attempt sets the stop request, even one that is then accepted.
  StopRequest = true;
  if (!AllowClose) e->ignore();  // a running copy only hears a stop request
}

void Tf_fcopy::reject() {
  // Esc must not hide the window under a running copy; Update turns it into a stop request.
  if (AllowClose) QDialog::reject();
}

void Tf_fcopy::resizeEvent(QResizeEvent* e) {
  QDialog::resizeEvent(e);
  // Rnds is recomputed after the base resize, once the bar has its new width; the running line is
  // cut to the new length on the next ChangeProgress.
  const int digit = Text_Width("0", kAnimationFont, kAnimationFontSize);
  Rnds = std::max(1, digit > 0 ? AdvMetroFileProgress->width() / digit : 1);
}

// Returns the single window held in Window.
Tf_fcopy& Drive_Copy_Window() { return Window.Get(); }

void Install_Drive_Overwrite_Guard() {
  Set_Overwrite_Guard([](const TLowLevelDrive& Target, const std::vector<std::string>& FilesRead) {
    // The destination conflict is checked first. Only when it gives empty text does the default
    // check over the files being read decide.
    std::string c = Destination_Conflict(Target);
    return c.empty() ? Default_Overwrite_Conflict(Target, FilesRead) : c;
  });
}

}  // namespace rq
