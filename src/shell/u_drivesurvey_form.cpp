/*
 * Implements the drive survey window and the widget-free helpers it uses to turn the edits' texts
 * into TSurveySettings, check them and format row captions and result cells. A run reads and
 * checks the settings, then walks the checked rows in order. For each row it looks up the drive by
 * its stored member position, runs the FFT analysis or the topology retrieval on it, and writes
 * the answer into that row's cell. Running and StopRequested are shared by the run loop, the close
 * box, Esc and the activation handler. While a run goes, the run buttons are off, closing only
 * requests a stop, and rows are not rebuilt on activation.
 */
#include "shell/u_drivesurvey_form.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <charconv>
#include <cmath>
#include <limits>

#include "analysis/process.h"
#include "analysis/process_entropy.h"
#include "analysis/u_drivesurvey_topo.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/calcstring.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/strutils.h"
#include "platform/uiservice.h"
#include "shell/ReInit.h"
#include "shell/named.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

// The one survey window, created on the first Show_Drive_Survey and kept afterwards;
// Drive_Survey_Form reads it without creating it.
TOneWindow<Tf_drivesurvey> Window;

QString Q(const std::string& s) { return QString::fromStdString(s); }

// Runs a handler; its failures go to the central error handler (a confirmed Esc is silent).
void Guarded(const std::function<void()>& work) {
  // When Error_Handler_Entered is already set, the failure was handled elsewhere and is not shown
  // twice; clearing it afterwards lets the next failure be reported.
  try {
    work();
  } catch (const std::exception& e) {
    if (!Error_Handler_Entered) Handle_Error(e, "", Btn(mbCancel));
    Error_Handler_Entered = false;
  }
}

}  // namespace

// ---- Logic ----

std::optional<int32_t> Survey_Int32(const std::string& Text) {
  // Blanks and tabs around the number are dropped and one leading '+' is accepted, since
  // from_chars only takes a '-'. Trailing characters, or a value outside 32 bits, give nullopt.
  // Example: " +42 " gives 42, while "42x" and "3000000000" give nullopt.
  std::string t = Trim(Text, kBlanksTabs);
  if (t.empty()) return std::nullopt;
  if (t[0] == '+') t.erase(0, 1);
  int32_t v = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), v);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return v;
}

int64_t Survey_Sample_Length(const std::string& Text) {
  // The text is an expression, so "3*5*7*16*1024" gives 1,720,320, and any fraction is cut toward
  // zero. The negated comparison also sends NaN to 0, and the 9.0e18 bound keeps the cast inside
  // int64_t.
  const double v = std::trunc(Evaluate_String(Text));
  if (!(std::fabs(v) < 9.0e18)) return 0;
  return static_cast<int64_t>(v);
}

TSurveySettings Read_Survey_Settings(const std::string& From, const std::string& To, const std::string& RandSeed,
                                     const std::string& NumIterations, const std::string& Increment,
                                     const std::string& SampleLength) {
  TSurveySettings s;
  // Texts that do not convert read as 0 here, so an empty "to" edit gives a range that ends at
  // sector 0.
  s.FromSector = Str_To_Int64_Def0(From);
  s.ToSector = Str_To_Int64_Def0(To);
  // An unreadable seed reads as 0, which is the random mode in the edit's tooltip, and so it also
  // makes Increment -1 below.
  s.RandSeed = Survey_Int32(RandSeed).value_or(0);
  s.NumIterations = Str_To_Int64_Def0(NumIterations);
  // Only sequential windows (negative seed) use the typed increment; every random mode gets -1,
  // which Survey_Settings_Error accepts. Example: seed -1 with increment "1000" gives 1000, while
  // seed 5 gives -1 whatever is typed.
  s.Increment = s.RandSeed >= 0 ? -1 : Str_To_Int64_Def0(Increment);
  s.SampleLength = Survey_Sample_Length(SampleLength);
  return s;
}

std::string Survey_Settings_Error(const TSurveySettings& S, bool Fft) {
  // The checks run in this order and only the first failure is reported. The sample length counts
  // only for the FFT, so a topology run with an unusable SampleLength still passes. Example: From
  // 500, To 100 gives "Sector range 500-100 is empty".
  if (Fft && (S.SampleLength < 1 || S.SampleLength > kSurveyMaxSampleLength))
    return Format("SampleLength must lie between 1 and %.0n sectors (is %d)", {kSurveyMaxSampleLength, S.SampleLength});
  if (S.Increment == 0 || S.Increment < -1)
    return Format("Increment must be at least 1 sector, or -1 for one window (is %d)", {S.Increment});
  if (S.FromSector < 0) return Format("First sector must not be negative (is %d)", {S.FromSector});
  if (S.ToSector < S.FromSector) return Format("Sector range %d-%d is empty", {S.FromSector, S.ToSector});
  return "";
}

std::string Survey_Row_Caption(const TLowLevelDrive& Drive) {
  // The size in the unit that fits it: small members are no "0.00 GB".
  return Format("%s %s sectors (%s)",
                {Drive.Info_Drive_Letter(), Format("%.0n", {Drive.Total_Sectors()}), Drive.Info_XX()});
}

std::string Survey_Fft_Cell(bool Found, const TFftAnswer& A) {
  if (!Found) return kSurveyFftNoneFound;
  return Format("%d/%d(%d/%d|%d/%d)", {A.Period, A.BlockSize, A.MinIdx, A.MaxIdx, A.Jump, A.Drop});
}

std::string Survey_Topo_Cell(bool Found, int32_t BlockSize, int32_t Period) {
  // A BlockSize below 1 is treated as not found, which also keeps the division from being by zero.
  // Example: BlockSize 128 and Period 512 give "128/4".
  if (!Found || BlockSize < 1) return "UNKNOWN";
  return Format("%d/%d", {BlockSize, Period / BlockSize});
}

// ---- The window ----

Tf_drivesurvey::Tf_drivesurvey(QWidget* parent) : QDialog(parent) {
  setObjectName("f_drivesurvey");
  setWindowTitle("Drive Survey");
  setModal(false);
  resize(820, 560);
  auto* heading = new QLabel("Determine if the selected drives are part of a RAID-5 set.", this);

  // Rows are built by Fill_Drive_List. The first column holds the check box and the member
  // position; the other columns hold the results.
  AdvListView1 = Named(new QTreeWidget(this), "AdvListView1");
  AdvListView1->setColumnCount(4);
  AdvListView1->setHeaderLabels({"Drives", "BlockSize/#Drives", "Is RAID-5", "FFT"});
  AdvListView1->setRootIsDecorated(false);
  AdvListView1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  AdvListView1->header()->setSectionsClickable(false);
  AdvListView1->setColumnWidth(colDrives, 330);
  // The result columns are as wide as their titles and answers: none is ever cut off.
  for (int c : {colTopo, colRaid5}) AdvListView1->header()->setSectionResizeMode(c, QHeaderView::ResizeToContents);
  // The context menu is opened by hand, so that it appears at the clicked point mapped from the
  // viewport (see the customContextMenuRequested connection).
  AdvListView1->setContextMenuPolicy(Qt::CustomContextMenu);

  PopupMenu1 = Named(new QMenu(this), "PopupMenu1");
  Action_CheckOnly = Named(PopupMenu1->addAction("Check only this"), "Action_CheckOnly");
  Action_CheckAll = Named(PopupMenu1->addAction("Check all"), "Action_CheckAll");
  Action_UncheckAll = Named(PopupMenu1->addAction("Uncheck all"), "Action_UncheckAll");
  PopupMenu1->addSeparator();
  Action_ChangeTopo = Named(PopupMenu1->addAction("Change BlockSize/#Drives"), "Action_ChangeTopo");

  Memo1 = Named(new QPlainTextEdit("Memo1", this), "Memo1");
  Memo1->setReadOnly(true);
  Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  auto* splitter = new QSplitter(Qt::Vertical, this);
  splitter->addWidget(AdvListView1);
  splitter->addWidget(Memo1);

  auto edit = [this](const char* name, const char* text) {
    auto* e = Named(new QLineEdit(text, this), name);
    e->setMaximumWidth(120);
    return e;
  };
  Edit_FromSector = edit("Edit_FromSector", "0");
  Edit_ToSector = edit("Edit_ToSector", "100000000");
  Edit_RandSeed = edit("Edit_RandSeed", "-1");
  Edit_RandSeed->setToolTip("-1=No Random/0=Random/>0=Repeatable Random");
  Edit_NumIterations = edit("Edit_NumIterations", "100");
  Edit_NumIterations->setToolTip("-1=Derive from \"Look in sectors\"/All other values set # iterations");
  Edit_Increment = edit("Edit_Increment", "-1");
  Edit_Increment->setToolTip("Increment, usually 1000 for RAID-5 classification, 10000 for topo retrieval");
  // The default is an expression evaluated by Survey_Sample_Length; Label_SampleLength shows its
  // value, 1,720,320.
  Edit_SampleLength = edit("Edit_SampleLength", "3*5*7*16*1024");
  Label_SampleLength = Named(new QLabel(this), "Label_SampleLength");

  auto* settings = new QGridLayout;
  settings->addWidget(new QLabel("Look in sectors:", this), 0, 0);
  settings->addWidget(Edit_FromSector, 0, 1);
  settings->addWidget(new QLabel("to", this), 0, 2);
  settings->addWidget(Edit_ToSector, 0, 3);
  settings->addWidget(new QLabel("RandSeed:", this), 1, 0);
  settings->addWidget(Edit_RandSeed, 1, 1);
  settings->addWidget(new QLabel("#Iterations:", this), 1, 2);
  settings->addWidget(Edit_NumIterations, 1, 3);
  settings->addWidget(new QLabel("Increment:", this), 2, 0);
  settings->addWidget(Edit_Increment, 2, 1);
  settings->addWidget(new QLabel("SampleLength (FFT only):", this), 3, 0);
  settings->addWidget(Edit_SampleLength, 3, 1);
  settings->addWidget(Label_SampleLength, 3, 2, 1, 2);
  settings->setColumnStretch(4, 1);

  Button_Close = Named(new QPushButton("&Close", this), "Button_Close");
  Button_RunFFTAnalysis = Named(new QPushButton("Run &FFT Analysis", this), "Button_RunFFTAnalysis");
  Button_RunTopoRetrieval = Named(new QPushButton("Run &Topo Retrieval", this), "Button_RunTopoRetrieval");
  Button_RunRaid5Classification =
      Named(new QPushButton("&Run RAID-&5 Classification", this), "Button_RunRaid5Classification");
  // Push buttons in a QDialog are auto-default, so Enter in an edit would press one of them.
  // Turning this off keeps Enter from starting a run or closing the window.
  for (QPushButton* b : {Button_Close, Button_RunFFTAnalysis, Button_RunTopoRetrieval, Button_RunRaid5Classification})
    b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addWidget(Button_RunFFTAnalysis);
  buttons->addWidget(Button_RunTopoRetrieval);
  buttons->addWidget(Button_RunRaid5Classification);
  buttons->addStretch(1);
  buttons->addWidget(Button_Close);

  StatusBar1 = Named(new QStatusBar(this), "StatusBar1");
  StatusBar1->setSizeGripEnabled(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(heading);
  layout->addWidget(splitter, 1);
  layout->addLayout(settings);
  layout->addLayout(buttons);
  layout->addWidget(StatusBar1);

  connect(Button_Close, &QPushButton::clicked, this, [this] { close(); });
  connect(Button_RunFFTAnalysis, &QPushButton::clicked, this, [this] { Button_RunFFTAnalysisClick(); });
  connect(Button_RunTopoRetrieval, &QPushButton::clicked, this, [this] { Button_RunTopoRetrievalClick(); });
  connect(Button_RunRaid5Classification, &QPushButton::clicked, this,
          [this] { Button_RunRaid5ClassificationClick(); });
  connect(Edit_RandSeed, &QLineEdit::textChanged, this, [this] { Edit_RandSeedChange(); });
  connect(Edit_SampleLength, &QLineEdit::textChanged, this, [this] { Edit_SampleLengthChange(); });
  connect(AdvListView1, &QTreeWidget::customContextMenuRequested, this,
          [this](const QPoint& p) { PopupMenu1->popup(AdvListView1->viewport()->mapToGlobal(p)); });
  // Check only this and Change BlockSize/#Drives act on the current row, so they are disabled when
  // there is none; Check all and Uncheck all stay enabled.
  connect(PopupMenu1, &QMenu::aboutToShow, this, [this] {
    const bool row = AdvListView1->currentItem() != nullptr;
    Action_CheckOnly->setEnabled(row);
    Action_ChangeTopo->setEnabled(row);
  });
  connect(Action_CheckOnly, &QAction::triggered, this, [this] { Check_Only_Current(); });
  connect(Action_CheckAll, &QAction::triggered, this, [this] { Check_All(true); });
  connect(Action_UncheckAll, &QAction::triggered, this, [this] { Check_All(false); });
  connect(Action_ChangeTopo, &QAction::triggered, this, [this] { Change_Topo_Cell(); });

  // The default text prompt. Cancelling returns nullopt, so Change_Topo_Cell leaves the cell as it
  // was.
  InputBox = [this](const std::string& title, const std::string& prompt,
                    const std::string& value) -> std::optional<std::string> {
    bool ok = false;
    const QString t = QInputDialog::getText(this, Q(title), Q(prompt), QLineEdit::Normal, Q(value), &ok);
    if (!ok) return std::nullopt;
    return t.toStdString();
  };

  // The placeholder log text is cleared after PrepareForm. The sample length label is filled once
  // here, since textChanged was connected after the edit got its default text.
  PrepareForm(this);
  Memo1->clear();
  Edit_SampleLengthChange();
  // Status texts from the survey analysis go to this window's status bar. The destructor unhooks
  // the callback, so it never reaches a destroyed window.
  Set_Survey_Status_Proc([this](const std::string& t) { StatusBar1->showMessage(Q(t)); });
}

Tf_drivesurvey::~Tf_drivesurvey() { Set_Survey_Status_Proc(nullptr); }

void Tf_drivesurvey::Fill_Drive_List() {
  AdvListView1->clear();
  // The generation is recorded with the rows so that Row_Drive and Refresh_If_Members_Changed can
  // tell when the members changed afterwards.
  RowsGeneration = CurDrives.Generation();
  // Positions start at 1 and stop at CurNoDrives or kMaxRaidDrives, whichever is smaller. Empty
  // and closed positions get no row, so a row's index and its member position can differ.
  for (int32_t p = 1; p <= CurNoDrives && p <= kMaxRaidDrives; ++p) {
    TLowLevelDrive* d = CurDrives[p];
    if (!d || !d->Is_Open()) continue;
    auto* row = new QTreeWidgetItem(AdvListView1);
    row->setText(colDrives, Q(Survey_Row_Caption(*d)));
    for (int c : {colTopo, colRaid5, colFft}) row->setText(c, "N/A");
    row->setCheckState(colDrives, Qt::Checked);
    row->setData(colDrives, Qt::UserRole, p);  // the member position; the drive is looked up
  }
}

TLowLevelDrive* Tf_drivesurvey::Row_Drive(const QTreeWidgetItem* Row) const {
  // Rows built from another set of members name drives that may be gone.
  if (CurDrives.Generation() != RowsGeneration) return nullptr;
  // The stored position is looked up again on every use, so a drive closed since the rows were
  // built yields nullptr.
  TLowLevelDrive* d = CurDrives[Row->data(colDrives, Qt::UserRole).toInt()];
  return d && d->Is_Open() ? d : nullptr;
}

bool Tf_drivesurvey::Refresh_If_Members_Changed() {
  // True means the rows were rebuilt, which drops their check marks and results: every rebuilt row
  // starts checked with N/A.
  if (CurDrives.Generation() == RowsGeneration) return false;
  Fill_Drive_List();
  return true;
}

void Tf_drivesurvey::Log(const std::string& Text) {
  Memo1->appendPlainText(Q(Text));
  // Moving the cursor to the end and making it visible keeps the newest line in view, even after
  // the user scrolled up.
  QTextCursor c = Memo1->textCursor();
  c.movePosition(QTextCursor::End);
  Memo1->setTextCursor(c);
  Memo1->ensureCursorVisible();
}

void Tf_drivesurvey::Log_Checked_Drives(const std::string& Title) {
  Log(Title);
  for (int i = 0; i < AdvListView1->topLevelItemCount(); ++i) {
    const QTreeWidgetItem* row = AdvListView1->topLevelItem(i);
    if (row->checkState(colDrives) != Qt::Checked) continue;
    // Rows whose drive is gone are left out of the log.
    if (TLowLevelDrive* d = Row_Drive(row)) Log(d->Info_Drive_Letter());
  }
}

void Tf_drivesurvey::Set_Running(bool On) {
  // Only the three run buttons are switched; Close stays usable so that it can request a stop.
  Running = On;
  for (QPushButton* b : {Button_RunFFTAnalysis, Button_RunTopoRetrieval, Button_RunRaid5Classification})
    b->setEnabled(!On);
}

void Tf_drivesurvey::Button_RunFFTAnalysisClick() {
  Guarded([this] { Run_Survey(true); });
}

void Tf_drivesurvey::Button_RunTopoRetrievalClick() {
  Guarded([this] { Run_Survey(false); });
}

void Tf_drivesurvey::Run_Survey(bool Fft) {
  // A second request while a run goes is ignored, because processEvents inside a run can deliver
  // clicks.
  if (Running) return;
  if (Refresh_If_Members_Changed()) Log("The open members changed: the list was rebuilt.");
  const TSurveySettings s =
      Read_Survey_Settings(Edit_FromSector->text().toStdString(), Edit_ToSector->text().toStdString(),
                           Edit_RandSeed->text().toStdString(), Edit_NumIterations->text().toStdString(),
                           Edit_Increment->text().toStdString(), Edit_SampleLength->text().toStdString());
  // Invalid settings end the click with a message before the run state is set or any drive is
  // touched.
  const std::string err = Survey_Settings_Error(s, Fft);
  if (!err.empty()) {
    Message_Dlg(err, mtError, Btn(mbOK));
    return;
  }
  // Esc belongs to the analysis while it runs (reject ignores it); the buttons stay off so that
  // a click handled between two drives cannot start a second run.
  struct TRunState {
    Tf_drivesurvey* w;
    explicit TRunState(Tf_drivesurvey* f) : w(f) {
      w->StopRequested = false;
      w->Set_Running(true);
    }
    // The destructor also runs when an analysis throws and Guarded catches the exception, so the
    // buttons come back on and a pending stop request is dropped.
    ~TRunState() {
      w->Set_Running(false);
      w->StopRequested = false;
    }
  } state(this);
  Reset_Entropy_Caches();
  Log_Checked_Drives(Fft ? "Analysing FFT for drives:" : "Retrieving RAID-5 topology for drives:");
  for (int i = 0; i < AdvListView1->topLevelItemCount(); ++i) {
    // The flag is set by closeEvent during the previous processEvents and is checked before each
    // drive, so a stop takes effect only between drives.
    if (StopRequested) {
      StatusBar1->showMessage("Stopped");
      return;
    }
    // If the members changed while the previous drive ran, the rows are rebuilt here and i no
    // longer indexes the same list, so the run ends instead of going on over new rows.
    if (Refresh_If_Members_Changed()) {
      Log("The open members changed: the list was rebuilt and the run ended.");
      StatusBar1->showMessage("Stopped: the open members changed");
      return;
    }
    QTreeWidgetItem* row = AdvListView1->topLevelItem(i);
    if (row->checkState(colDrives) != Qt::Checked) continue;
    Run_Row(row, Fft, s);
    // OnDriveDone runs before processEvents, so whatever it changes (a stop request, the members)
    // is seen at the top of the next iteration.
    if (OnDriveDone) OnDriveDone();
    QApplication::processEvents();
  }
  // A stop requested while the last drive ran is reported as Stopped rather than DONE.
  if (StopRequested) {
    StatusBar1->showMessage("Stopped");
    return;
  }
  StatusBar1->showMessage("DONE");
}

void Tf_drivesurvey::Run_Row(QTreeWidgetItem* Row, bool Fft, const TSurveySettings& S) {
  // d is nullptr when the row's drive is gone. The analysis is then skipped, and the cell shows
  // N/A for the FFT, or UNKNOWN for the topology through Survey_Topo_Cell with Found false.
  TLowLevelDrive* d = Row_Drive(Row);
  const LogMsgProc log = [this](const std::string& t) { Log(t); };
  bool found = false;
  // Only EArgumentException is handled per drive. Any other exception leaves the loop through
  // Guarded and ends the whole run, with TRunState restoring the buttons.
  try {
    if (Fft) {
      TFftAnswer a;
      // The short-circuit && means Clipped_Window is only evaluated when d exists.
      found = d && Run_FFT_Analysis(d, S.FromSector, S.ToSector, S.Increment, S.NumIterations, S.RandSeed,
                                    Clipped_Window(*d, S), log, nullptr, nullptr, a);
      Row->setText(colFft, d ? Q(Survey_Fft_Cell(found, a)) : QString("N/A"));
    } else {
      int32_t bs = 0, period = 0;
      found = d && Run_Topo_Retrieval(d, S.FromSector, S.ToSector, S.Increment, S.NumIterations, S.RandSeed, log,
                                      bs, period);
      Row->setText(colTopo, Q(Survey_Topo_Cell(found, bs, period)));
    }
  } catch (const EArgumentException& e) {
    // A range this drive cannot serve (it starts past its end): the other drives still run.
    Log(e.what());
    Row->setText(Fft ? colFft : colTopo, Fft ? "N/A" : "UNKNOWN");
  }
}

int32_t Tf_drivesurvey::Clipped_Window(TLowLevelDrive& d, const TSurveySettings& S) {
  // A window reaches from its first sector to below the drive's end and to ToSector at most.
  const int64_t room = std::min(d.Total_Sectors() - 1 - S.FromSector, S.ToSector - S.FromSector + 1);
  // When room is below 1, because FromSector is at or past the drive's last sector, the length is
  // returned unchanged. The cast fits because FFT settings were capped at kSurveyMaxSampleLength.
  if (room < 1 || S.SampleLength <= room) return static_cast<int32_t>(S.SampleLength);
  Log(Format("The FFT window of %.0n sectors is longer than %s holds from sector %.0n on (%.0n sectors): clipped to "
             "%.0n sectors.",
             {S.SampleLength, d.Info_Drive_Letter_Ex(), S.FromSector, d.Total_Sectors() - S.FromSector, room}));
  return static_cast<int32_t>(room);
}

void Tf_drivesurvey::Button_RunRaid5ClassificationClick() { Ui().Beep(); }

void Tf_drivesurvey::Edit_RandSeedChange() {
  const std::optional<int32_t> seed = Survey_Int32(Edit_RandSeed->text().toStdString());
  const bool sequential = seed && *seed < 0;
  // Random modes never use the increment, so the edit shows n/a and is disabled, matching the
  // cases where Read_Survey_Settings ignores it. An unparseable seed counts as random here, just
  // as it reads as 0 there.
  Edit_Increment->setText(sequential ? "-1" : "n/a");
  Edit_Increment->setEnabled(sequential);
}

void Tf_drivesurvey::Edit_SampleLengthChange() {
  // Shows the evaluated value, or 0 for an expression that does not evaluate, so a typo is visible
  // before a run.
  Label_SampleLength->setText(Q(Format("%.0n", {Survey_Sample_Length(Edit_SampleLength->text().toStdString())})));
}

void Tf_drivesurvey::Check_All(bool Checked) {
  for (int i = 0; i < AdvListView1->topLevelItemCount(); ++i)
    AdvListView1->topLevelItem(i)->setCheckState(colDrives, Checked ? Qt::Checked : Qt::Unchecked);
}

void Tf_drivesurvey::Check_Only_Current() {
  QTreeWidgetItem* cur = AdvListView1->currentItem();
  if (!cur) return;
  // Everything is unchecked first, so only the current row stays checked.
  Check_All(false);
  cur->setCheckState(colDrives, Qt::Checked);
}

void Tf_drivesurvey::Change_Topo_Cell() {
  QTreeWidgetItem* cur = AdvListView1->currentItem();
  if (!cur || !InputBox) return;
  // The prompt starts from the cell's current text, and the answer is stored exactly as typed.
  if (auto v = InputBox("Change Topo Results", "BlockSize/#Drives: ", cur->text(colTopo).toStdString()))
    cur->setText(colTopo, Q(*v));
}

void Tf_drivesurvey::closeEvent(QCloseEvent* e) {
  // Closing during a run stops it after the current drive; the window hides at once (the
  // dialog's own close would go through reject, which Esc's rule keeps from closing).
  if (Running) {
    StopRequested = true;
    e->accept();
    return;
  }
  QDialog::closeEvent(e);
}

void Tf_drivesurvey::reject() {
  if (Running) return;  // Esc serves the analysis's own stop question
  QDialog::reject();
}

void Tf_drivesurvey::changeEvent(QEvent* e) {
  // Coming back to the window rebuilds the rows when members were opened or closed in the
  // meantime. During a run this is skipped, and the loop checks the members itself.
  if (e->type() == QEvent::ActivationChange && isActiveWindow() && !Running) Refresh_If_Members_Changed();
  QDialog::changeEvent(e);
}

void Show_Drive_Survey(QWidget* parent) {
  Tf_drivesurvey& w = Window.Get(parent);
  // While a run goes the loop is using the rows, so they are kept and the window is only brought
  // to the front.
  if (!w.Is_Running()) w.Fill_Drive_List();
  To_Front(w).activateWindow();
}

Tf_drivesurvey* Drive_Survey_Form() { return Window.Existing(); }

}  // namespace rq
