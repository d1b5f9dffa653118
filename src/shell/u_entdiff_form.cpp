/*
 * Implements the differential entropy window, a modal dialog that runs EntropyDifferenceAnalysis
 * on one member drive. The drive list holds "Drive n: name" entries, and Entdiff_Entry_Position
 * recovers n from the chosen one, so the drive is looked up afresh in CurDrives each time. Start
 * reads and checks the inputs in Read_Inputs. Run then performs the analysis with a progress
 * callback that updates a label, pumps events and reports stop requests. Running and StopRequested
 * are shared with the Stop button, Esc and the close box. The result is shown as HTML whose
 * details link opens the saved report.
 */
#include "shell/u_entdiff_form.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <cstdlib>

#include "analysis/process.h"
#include "analysis/process_entdiff.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/errdef.h"
#include "platform/uiservice.h"
#include "shell/ReInit.h"
#include "shell/named.h"
#include "shell/onewindow.h"
#include "shell/u_viewtext.h"

namespace rq {

namespace {

// The single window, reused by every call to Show_Entropy_Difference.
TOneWindow<Tf_entdiff> Window;

// The default last sector; it is also the cap when the range follows a smaller drive.
constexpr int64_t kDefaultLastSector = 100000;

QString Q(const std::string& s) { return QString::fromStdString(s); }

QComboBox* Block_Size_List(QWidget* parent, const char* name, const char* value) {
  auto* cb = Named(new QComboBox(parent), name);
  cb->setEditable(true);
  // Offers the powers of two from 1 to 4096 (13 entries). The box stays editable, so other sizes
  // can be typed, and Read_Inputs checks them.
  for (int b = 1; b <= 4096; b *= 2) cb->addItem(QString::number(b));
  cb->setCurrentText(value);
  return cb;
}

void Error_Box(const std::string& text) { Message_Dlg(text, mtError, Btn(mbCancel)); }

}  // namespace

int32_t Entdiff_Entry_Position(const std::string& Entry) {
  // Only entries that start with "Drive " and have one to three digits before the first colon give
  // a position; anything else gives -1. Example: "Drive 3: X" gives 3, and "Drive 1234: X" gives
  // -1. Colons later in the drive name do not matter.
  if (Entry.rfind("Drive ", 0) != 0) return -1;
  const auto colon = Entry.find(':');
  if (colon == std::string::npos) return -1;
  const std::string n = Entry.substr(6, colon - 6);
  if (n.empty() || n.size() > 3 || n.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::atoi(n.c_str());
}

Tf_entdiff::Tf_entdiff(QWidget* parent) : QDialog(parent) {
  setObjectName("f_entdiff");
  setWindowTitle("Differential Entropy Analysis");
  resize(620, 330);
  auto* text = new QLabel(
      "This test is applied to an individual drive believed to be member of a RAID set. It calculates the block "
      "size and a possible start sector for that drive.",
      this);
  text->setWordWrap(true);
  CB_Drive = Named(new QComboBox(this), "CB_Drive");
  Label_DriveInfo = Named(new QLabel(this), "Label_DriveInfo");
  // The defaults ask what the wizard's pre-test asks of each member (block sizes 16 to 1,024 over
  // its first 100,000 sectors), so that both give the same answer for the same member.
  CB_FromBS = Block_Size_List(this, "CB_FromBS", "16");
  CB_ToBS = Block_Size_List(this, "CB_ToBS", "1024");
  Edit_FromSector = Named(new QLineEdit("0", this), "Edit_FromSector");
  Edit_ToSector = Named(new QLineEdit(QString::number(kDefaultLastSector), this), "Edit_ToSector");
  Edit_Threshold = Named(new QLineEdit("2", this), "Edit_Threshold");
  Label_Progress = Named(new QLabel(this), "Label_Progress");
  HTMLabel1 = Named(new QLabel(this), "HTMLabel1");
  HTMLabel1->setTextFormat(Qt::RichText);
  HTMLabel1->setWordWrap(true);
  HTMLabel1->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
  HTMLabel1->setOpenExternalLinks(false);
  Button_Cancel = Named(new QPushButton("&Cancel", this), "Button_Cancel");
  Button_Start = Named(new QPushButton("&Start", this), "Button_Start");
  Button_Start->setDefault(true);

  auto* grid = new QGridLayout;
  grid->addWidget(new QLabel("Drive:", this), 0, 0);
  grid->addWidget(CB_Drive, 0, 1, 1, 3);
  grid->addWidget(Label_DriveInfo, 1, 1, 1, 3);
  grid->addWidget(new QLabel("Block size:", this), 2, 0);
  grid->addWidget(CB_FromBS, 2, 1);
  grid->addWidget(new QLabel("to", this), 2, 2);
  grid->addWidget(CB_ToBS, 2, 3);
  grid->addWidget(new QLabel("Sectors:", this), 3, 0);
  grid->addWidget(Edit_FromSector, 3, 1);
  grid->addWidget(new QLabel("to", this), 3, 2);
  grid->addWidget(Edit_ToSector, 3, 3);
  grid->addWidget(new QLabel("Threshold:", this), 4, 0);
  grid->addWidget(Edit_Threshold, 4, 1);
  grid->addWidget(new QLabel("(1 to 10, recommended value is 2)", this), 4, 2, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(Button_Cancel);
  buttons->addWidget(Button_Start);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(text);
  layout->addLayout(grid);
  layout->addWidget(Label_Progress);
  layout->addWidget(HTMLabel1, 1);
  layout->addLayout(buttons);

  connect(CB_Drive, &QComboBox::currentIndexChanged, this, [this] { CB_DriveChange(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { close(); });
  connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
  connect(HTMLabel1, &QLabel::linkActivated, this, [this](const QString& l) { HTMLabel1LinkClick(l.toStdString()); });
  PrepareForm(this);
}

void Tf_entdiff::Fill_Drive_List() {
  // Signals are blocked while entries are added, so CB_DriveChange does not run for each one; it
  // is called once at the end, even when the list stays empty.
  const QSignalBlocker block(CB_Drive);
  CB_Drive->clear();
  // Each entry carries its member position, which CB_DriveChange and Read_Inputs parse back; empty
  // positions get no entry.
  for (int32_t p = 1; p <= CurNoDrives && p <= kMaxRaidDrives; ++p)
    if (TLowLevelDrive* d = CurDrives[p]) CB_Drive->addItem(Q("Drive " + std::to_string(p) + ": " + d->Info_Drive_Letter()));
  if (CB_Drive->count() > 0) CB_Drive->setCurrentIndex(0);
  CB_DriveChange();
}

void Tf_entdiff::CB_DriveChange() {
  const int32_t p = Entdiff_Entry_Position(CB_Drive->currentText().toStdString());
  TLowLevelDrive* d = CurDrives[p];
  Label_DriveInfo->setText(d ? Q(std::to_string(d->Total_Sectors()) + " sectors (" + d->Info_GB() + ")") : "");
  // The previous result belongs to the former drive and is cleared. setText below clears the
  // edit's modified flag, so the range keeps following later drive changes until the user types in
  // it. Example: a drive of 50,000 sectors sets 49,999.
  HTMLabel1->clear();
  // Unless the user typed a range, the default one ends where the member does, as in the wizard.
  if (d && !Edit_ToSector->isModified())
    Edit_ToSector->setText(QString::number(std::min<int64_t>(kDefaultLastSector, d->Total_Sectors() - 1)));
}

bool Tf_entdiff::Read_Inputs(int32_t& Pos, int32_t& FromBS, int32_t& ToBS, int64_t& F, int64_t& T, double& Factor) {
  // Pos is set even when the check below fails, and the error message names it.
  Pos = Entdiff_Entry_Position(CB_Drive->currentText().toStdString());
  TLowLevelDrive* d = CurDrives[Pos];
  if (Pos < 1 || Pos > CurNoDrives || !d) {
    Error_Box("Invalid drive number: " + std::to_string(Pos));
    return false;
  }
  F = Str_To_Int64_Def0(Edit_FromSector->text().toStdString());
  T = Str_To_Int64_Def0(Edit_ToSector->text().toStdString());
  // An end past the drive is asked about: Yes clips it to the last sector and writes that back,
  // Ignore keeps it, and Cancel or closing the box abandons the start.
  if (T >= d->Total_Sectors()) {
    switch (Message_Dlg("\"to\" sector is out of range. Fix it?", mtWarning, Btns(mbYes, mbCancel, mbIgnore))) {
      case mrYes:
        T = d->Total_Sectors() - 1;
        Edit_ToSector->setText(QString::number(T));
        break;
      case mrIgnore:
        break;  // sectors past the end count as zero sectors; none is read
      default:
        return false;
    }
  }
  const int64_t from = Str_To_Int64_Def0(CB_FromBS->currentText().toStdString());
  const int64_t to = Str_To_Int64_Def0(CB_ToBS->currentText().toStdString());
  const std::string threshold = Edit_Threshold->text().toStdString();
  const std::string err = Entdiff_Input_Error(Pos, CurNoDrives, from, to, F, T, threshold);
  if (!err.empty()) {
    Error_Box(err);
    return false;
  }
  // The block sizes are narrowed to 32 bits only after Entdiff_Input_Error has accepted the
  // inputs.
  FromBS = static_cast<int32_t>(from);
  ToBS = static_cast<int32_t>(to);
  Read_Entdiff_Threshold(threshold, Factor);
  return true;
}

void Tf_entdiff::Button_StartClick() {
  // While a run goes this button reads Stop, so a click here only requests the stop.
  if (Running) {
    StopRequested = true;
    return;
  }
  int32_t pos = 0, fromBS = 0, toBS = 0;
  int64_t f = 0, t = 0;
  double factor = 0;
  if (!Read_Inputs(pos, fromBS, toBS, f, t, factor)) return;
  try {
    Run(pos, fromBS, toBS, f, t, factor);
  } catch (const std::exception& e) {
    // Failures of the analysis go to the central handler unless it has already dealt with them;
    // the flag is reset for the next run.
    if (!Error_Handler_Entered) Handle_Error(e, "", Btn(mbCancel));
    Error_Handler_Entered = false;
  }
}

void Tf_entdiff::Run(int32_t Pos, int32_t FromBS, int32_t ToBS, int64_t F, int64_t T, double Factor) {
  Wait_Esc_Released();
  struct TRunState {
    Tf_entdiff* w;
    explicit TRunState(Tf_entdiff* f) : w(f) {
      w->Button_Start->setText("Stop");
      w->Button_Cancel->setEnabled(false);
      w->Running = true;
    }
    ~TRunState() {
      // The destructor runs on every exit, including exceptions, so the Start text, Cancel and the
      // progress label are restored and a stale stop request cannot end the next run.
      w->Running = false;
      w->Button_Start->setText("&Start");
      w->Label_Progress->clear();
      w->Button_Cancel->setEnabled(true);
      w->StopRequested = false;
    }
  } state(this);
  std::string projection, report;
  EntropyDifferenceAnalysis(Pos, FromBS, ToBS, F, T, Factor,
                            [this](const std::string& text) {
                              // Called at each progress step: it shows the text, turns an Esc
                              // press into a stop request, lets pending clicks and close requests
                              // run, and returns True to make the analysis stop.
                              Label_Progress->setText(Q(text));
                              if (Esc_Pressed("", true)) StopRequested = true;
                              QApplication::processEvents();
                              return StopRequested;
                            },
                            false, projection, report);
  HTMLabel1->setText(Q(Entdiff_Result_Html(projection)));
  // The file name stays empty when saving failed, and the details link then shows an error instead
  // of the viewer.
  FileNameDetails = Save_Entdiff_Details(report);
}

void Tf_entdiff::HTMLabel1LinkClick(const std::string& Link) {
  // Only the details link is handled; any other link does nothing.
  if (Link != "details") return;
  if (FileNameDetails.empty()) {
    Error_Box("The report could not be saved to a temporary file.");
    return;
  }
  View_Text_File(FileNameDetails);
}

void Tf_entdiff::reject() {
  if (Running) {
    StopRequested = true;  // the run ends at its next progress step; the window stays
    return;
  }
  QDialog::reject();
}

void Tf_entdiff::closeEvent(QCloseEvent* e) {
  if (Running) {
    StopRequested = true;
    // Unlike the survey window, this one stays open during a run: the close is ignored and only
    // the stop is requested.
    e->ignore();
    return;
  }
  QDialog::closeEvent(e);
}

void Show_Entropy_Difference(QWidget* parent) {
  Tf_entdiff& w = Window.Get(parent);
  // The list is rebuilt on every show, so members opened or closed in between are reflected before
  // the window runs modally.
  w.Fill_Drive_List();
  w.exec();
}

Tf_entdiff* Entdiff_Form() { return Window.Existing(); }

}  // namespace rq
