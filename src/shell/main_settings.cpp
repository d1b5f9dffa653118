// The main window's creation and shutdown, its persistent settings, the validation of its edits
// and the destination file names.
#include <ap.h>

#include <QApplication>
#include <QAction>
#include <QCloseEvent>
#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QWheelEvent>

#include "analysis/member_open.h"
#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/ntio.h"
#include "platform/devcatalog.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/logmsg.h"
#include "foundation/strutils.h"
#include "foundation/typednumber.h"
#include "shell/main.h"
#include "shell/main_names.h"
#include "shell/outputfolder.h"

namespace rq {

namespace {

std::string Read(const std::string& name) { return Reg_Read_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, name); }
void Write(const std::string& name, const std::string& value) {
  Reg_Write_Str(HKEY_LOCAL_MACHINE, kRaidSettingsKey, name, value);  // a failed write is ignored
}
std::string Name(const QObject* o) { return o->objectName().toStdString(); }
std::string Text(const QLineEdit* e) { return e->text().toStdString(); }
int64_t Edit_Int64(const QLineEdit* e) {
  int64_t v = 0;
  return Read_Typed_Number(Text(e), v) == TTypedNumber::Ok ? v : 0;
}

// A stored list index: Default when it does not parse or names no item of the list.
int Stored_Index(const std::string& name, int count, int Default) {
  int64_t v = 0;
  if (!Try_Str_To_Int64(Trim_Blanks(Read(name)), v) || v < 0 || v >= count) return Default;
  return static_cast<int>(v);
}
bool Stored_Yes(const std::string& name) { return Upper(Trim_Blanks(Read(name))) == "Y"; }

// The member names of every row: a new output never starts beside them.
std::vector<std::string> Row_Names(QLineEdit* const* Edits) {  // Edits[1..kMaxRaidDrives]
  std::vector<std::string> names;
  for (int i = 1; i <= kMaxRaidDrives; ++i) names.push_back(Edits[i]->text().toStdString());
  return names;
}

}  // namespace

bool TMainform::Bound() const { return Raid_Controls() == this; }

void TMainform::Connect_Events() {
  for (QLineEdit* e : findChildren<QLineEdit*>()) e->installEventFilter(this);
  CB_RaidType->installEventFilter(this);
  CB_ParityRotation->installEventFilter(this);
  connect(Edit_NoDrives, &QLineEdit::textChanged, this, &TMainform::Edit_NoDrivesChange);
  connect(Edit_BlockSize, &QLineEdit::textChanged, this, &TMainform::Edit_BlockSizeChange);
  connect(Edit_RaidStart, &QLineEdit::textChanged, this, &TMainform::Edit_RaidStartChange);
  connect(Edit_TargetOffset, &QLineEdit::textChanged, this, &TMainform::Edit_TargetOffsetChange);
  connect(Edit_TargetSkip, &QLineEdit::textChanged, this, &TMainform::Edit_TargetSkipChange);
  // A user's choice only: the program sets an index and then runs the change itself.
  connect(CB_RaidType, &QComboBox::activated, this, &TMainform::CB_RaidTypeChange);
  connect(CB_ParityRotation, &QComboBox::activated, this, &TMainform::CB_ParityRotationChange);
  for (QCheckBox* b : {CB_Compressed, CB_Multifile, CB_Verify, CB_Append})
    connect(b, &QCheckBox::toggled, this, [this, b] { CB_CompressedClick(b); });
  // Only the user's tick renames the file; a tick that follows the name leaves it alone.
  connect(CB_Compressed, &QCheckBox::clicked, this, [this](bool ticked) {
    Edit_DestinationFile->setText(QString::fromStdString(Compressed_Click_Name(Text(Edit_DestinationFile), ticked)));
  });
  connect(PC_Destination, &QTabWidget::currentChanged, this, &TMainform::PC_DestinationChange);
  connect(CB_DestinationDisk, &QComboBox::currentIndexChanged, this, &TMainform::CB_DestinationDiskChange);
  for (int i = 1; i <= kMaxRaidDrives; ++i)
    connect(SpeedButton_Drive[i], &QToolButton::clicked, this, [this, i] { SpeedButton_Drive1Click(SpeedButton_Drive[i]); });
  connect(Action_OpenDrives, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_OpenDrivesExecute(); }); });
  connect(Action_CloseDrives, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_CloseDrivesExecute(); }); });
  connect(Button_Open, &QPushButton::clicked, Action_OpenDrives, &QAction::trigger);
  connect(Button_Close, &QPushButton::clicked, Action_CloseDrives, &QAction::trigger);
  connect(Action_OpenDrives, &QAction::enabledChanged, Button_Open, &QPushButton::setEnabled);
  connect(Action_CloseDrives, &QAction::enabledChanged, Button_Close, &QPushButton::setEnabled);
  connect(Action_Copy, &QAction::enabledChanged, Button_Copy, &QPushButton::setEnabled);
  connect(Action_Analyze, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_AnalyzeExecute(); }); });
  connect(Button_Analyze, &QPushButton::clicked, Action_Analyze, &QAction::trigger);
  connect(Action_Analyze, &QAction::enabledChanged, Button_Analyze, &QPushButton::setEnabled);
}

// ---- Creation and shutdown ----

void TMainform::FormCreate() {
  LogFileName = Create_Run_Log();
  Set_Raid_Controls(this);
  // The window shows the parameters whenever the model changes them (the wizard's Finish, a
  // reopen with other names); its edits' change handlers set them back as for typing.
  if (ParamsWatch == 0)
    ParamsWatch = Watch_Raid_Params([this](const TRaidParams& P, const TRaidParamsChange& Change) {
      if (Bound()) Show_Raid_Params(*this, P, Change);
    });
  Read_Raid_Settings();
  Read_Member_Names();
  Load_Disks();
  Read_Destination_Settings();
  LastDestinationType = dt_None;
  LastDestinationName.clear();
  LastDestinationOffset = LastDestinationSkip = 0;
  Label_Sector->clear();
  CurrentStep = 1;
  // Device writes stay refused here: each operation that writes to a device switches them on for
  // its own run only (TDeviceWriteScope), so no stray write can reach a disk in between.
  alglib::setglobalthreading(alglib::parallel);
  UpdateTimer = new QTimer(this);
  connect(UpdateTimer, &QTimer::timeout, this, [this] {
    ActionList1Update();
    ApplicationEvents1Idle();
  });
  UpdateTimer->start(150);
  ActionList1Update();
  ApplicationEvents1Idle();
}

void TMainform::Read_Raid_Settings() {
  // Each number is shown and stored at once, so an unusable stored value is replaced.
  auto number = [](const std::string& name, int64_t fallback) {
    const int64_t v = Str_To_Int64_Def0(Trim_Blanks(Read(name)));
    return v == 0 ? fallback : v;
  };
  auto show = [](const char* name, int64_t v) { Set_Edit_Saved(name, std::to_string(v)); };
  int32_t b = Edit_Value(Read("Edit_BlockSize"));
  show("Edit_BlockSize", b == 0 ? CurBlockSize : b);
  Edit_BlockSizeChange();  // also when the text shown was already there
  CB_ParityRotation->setCurrentIndex(Stored_Index("CB_ParityRotation", CB_ParityRotation->count(), 0));
  CB_ParityRotationChange();
  int32_t n = Edit_Value(Read("Edit_NoDrives"));
  show("Edit_NoDrives", n == 0 ? CurNoDrives : n);
  Edit_NoDrivesChange();
  CB_RaidType->setCurrentIndex(Stored_Index("CB_RaidType", CB_RaidType->count(), 0));
  CB_RaidTypeChange();
  show("Edit_RaidStart", number("Edit_RaidStart", CurRaidStart));
  Edit_RaidStartChange();
  show("Edit_TargetOffset", number("Edit_TargetOffset", CurTargetOffset));
  show("Edit_TargetSkip", number("Edit_TargetSkip", CurTargetSkip));
}

void TMainform::Read_Member_Names() {
  std::vector<std::string> names;
  for (int i = 1; i <= kMaxRaidDrives; ++i) {
    names.push_back(Read("Edit_Drive" + std::to_string(i)));
    Edit_Drive[i]->setText(QString::fromStdString(names.back()));
  }
  // Settings of an earlier version may keep a row's disk in another row's record.
  Convert_Member_Disk_Records(names);
}

namespace {
// A disk's line in the member menu and the destination box: its descriptor first, then its
// device and what that holds.
std::string Disk_Line(const TLowLevelDrive& d) {
  const auto entry = Resolve_Device(NT_Device_Name(false, static_cast<int32_t>(d.No)));
  return Format("%s %s(%s %s)", d.Info_Drive_Letter(), entry ? Device_Words(*entry) + " " : std::string(),
                d.Info_Drive_Typ(), d.Info_GB());
}

std::string Identity_Of(const TLowLevelDrive& d) {
  const auto* disk = dynamic_cast<const TBiosDrive*>(&d);
  return disk ? disk->Identity : "";
}
}  // namespace

void TMainform::Load_Member_Lines() {
  VisualDList.clear();
  const auto disks = Disks_Now();
  for (int i = 0; i < disks->Count(); ++i)
    if (const TLowLevelDrive* d = disks->Get_Drive(i))
      Add_Visual_Line(Disk_Line(*d), d->Info_Drive_Letter(), Identity_Of(*d));
  Add_Visual_Line(kSelectFile, "", "");
}

void TMainform::Load_Disks() {
  const auto disks = Disks_Now();
  const QSignalBlocker quiet(CB_DestinationDisk);  // filling is no choice of the user's
  for (int i = 0; i < disks->Count(); ++i)
    if (const TLowLevelDrive* d = disks->Get_Drive(i))
      Add_Destination_Disk(Disk_Line(*d), d->Info_Drive_Letter(), Identity_Of(*d));
  CB_DestinationDisk->setCurrentIndex(-1);
  Load_Member_Lines();
}

void TMainform::Read_Destination_Settings() {
  PC_Destination->setCurrentIndex(Stored_Index("PC_Destination", PC_Destination->count(), 0));
  CB_Verify->setChecked(Stored_Yes("CB_Verify"));
  CB_Append->setChecked(Stored_Yes("CB_Append"));
  Edit_DestinationFile->setText(QString::fromStdString(Read("Edit_DestinationFile")));
  CB_Compressed->setChecked(Has_Ext(Text(Edit_DestinationFile), ".imc"));
  CB_Multifile->setChecked(Upper(Trim_Blanks(Read("CB_Multifile"))) != "N");
  CB_DestinationDisk->setCurrentIndex(CB_DestinationDisk->findText(QString::fromStdString(Read("CB_DestinationDisk")),
                                                                   Qt::MatchExactly));
  Edit_DestinationVImage->setText(QString::fromStdString(Read("Edit_DestinationVImage")));
  Restore_Output_Place();
}

void TMainform::FormShow() {
  if (Bound()) Edit_NoDrivesChange();
}

void TMainform::showEvent(QShowEvent* Event) {
  QMainWindow::showEvent(Event);
  FormShow();
}

void TMainform::FormDestroy() {
  if (Destroyed || !Bound()) return;
  Destroyed = true;
  if (UpdateTimer) UpdateTimer->stop();
  if (auto* e = qobject_cast<QLineEdit*>(focusWidget())) Edit_Validator(e);  // the edit in hand is left
  struct Unbind {
    TMainform* f;
    ~Unbind() {
      Set_Raid_Controls(nullptr);
      f->VisualDList.clear();
      f->CB_DestinationDisk->clear();
      f->DestinationDisk.reset();
    }
  } unbind{this};
  Reset_Entropy_Caches();  // also closes the probe's entropy files
  CloseRaidMembers();
}

void TMainform::Close_While_Blocked() {
  if (f_copyprogress->Holds_Copy()) {
    if (f_copyprogress->Is_Running()) f_copyprogress->BitBtn1Click();  // "Do you want to cancel?"
    return;
  }
  if (QWidget* modal = QApplication::activeModalWidget()) {
    modal->raise();
    modal->activateWindow();
  }
}

void TMainform::closeEvent(QCloseEvent* Event) {
  // During a copy the copy's loop runs beneath this event: closing now would take the window
  // (and with the last window the program) from under it, with the image half written and no end
  // status. Every way of closing asks the copy window's question instead; Yes ends the copy as
  // its Cancel does, and the window stays to show how it ended.
  if (f_copyprogress->Holds_Copy()) {
    Event->ignore();
    if (f_copyprogress->Is_Running()) f_copyprogress->BitBtn1Click();
    return;
  }
  FormClose();
  QMainWindow::closeEvent(Event);
  // Closing the main window ends the run, whatever other window is open and whatever loop runs
  // beneath this event: the quit reaches every loop once this event is done (a quit sent from
  // inside it would close this window a second time).
  if (Event->isAccepted()) QMetaObject::invokeMethod(this, [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void TMainform::FormClose() {
  // The edit in hand is left, so that it is validated and stored like any other.
  if (auto* e = qobject_cast<QLineEdit*>(focusWidget())) {
    const bool inHand = e->hasFocus();  // then losing the focus runs its exit event
    e->clearFocus();
    if (!inHand) Run_Guarded([this, e] { Edit_Validator(e); });
  }
}

TMainform::~TMainform() {
  Unwatch_Raid_Params(ParamsWatch);
  try {
    FormDestroy();
  } catch (const std::exception& e) {
    LogMessage(std::string("Closing the members failed: ") + e.what());
  }
}

// ---- Change and exit events ----

// The total of the Open step follows every change of the values it depends on.
void TMainform::Edit_NoDrivesChange() {
  Set_No_Drives(Edit_Value(Text(Edit_NoDrives)));
  if (CurOpenCount > 0) Show_Total_Sectors();
}

void TMainform::Edit_BlockSizeChange() {
  const int32_t b = Edit_Value(Text(Edit_BlockSize));
  Set_Block_Size(b);
  // A block size below 1 is refused; it has no size in KB to show.
  Label_BlockSize->setText(QString::fromStdString(b >= 1 ? Format("sectors (%d KB)", b / 2) : "sectors"));
  if (CurOpenCount > 0) Show_Total_Sectors();
}

void TMainform::Edit_RaidStartChange() {
  Set_Raid_Start(Edit_Int64(Edit_RaidStart));
  if (CurOpenCount > 0) Show_Total_Sectors();
}
void TMainform::Edit_TargetOffsetChange() { Set_Target_Offset(Edit_Int64(Edit_TargetOffset)); }
void TMainform::Edit_TargetSkipChange() { Set_Target_Skip(Edit_Int64(Edit_TargetSkip)); }
void TMainform::CB_ParityRotationChange() { Set_Parity_Rotation(std::max(0, CB_ParityRotation->currentIndex())); }
void TMainform::CB_RaidTypeChange() {
  Set_Raid_Type(std::max(0, CB_RaidType->currentIndex()));
  if (CurOpenCount > 0) Show_Total_Sectors();
}

void TMainform::CB_ParityRotationExit(QComboBox* Sender) {
  if (Bound()) Write(Name(Sender), std::to_string(Sender->currentIndex()));
}

void TMainform::CB_CompressedClick(QCheckBox* Sender) {
  if (Bound()) Write(Name(Sender), Sender->isChecked() ? "Y" : "N");
}

void TMainform::PC_DestinationChange() {
  if (Bound()) Write("PC_Destination", std::to_string(PC_Destination->currentIndex()));
}

void TMainform::CB_DestinationDiskChange() {
  if (Bound()) Write("CB_DestinationDisk", CB_DestinationDisk->currentText().toStdString());
}

void TMainform::Edit_Validator(QLineEdit* Sender) {
  const std::string name = Name(Sender);
  if (name.rfind("Edit_Drive", 0) == 0 && Sender->isModified()) DrivesChanged = true;
  const bool small_field = Sender == Edit_BlockSize || Sender == Edit_NoDrives;
  const bool number_field = small_field || Sender == Edit_RaidStart || Sender == Edit_TargetOffset ||
                            Sender == Edit_TargetSkip;
  int64_t value = 0;
  const std::string problem =
      number_field ? Typed_Number_Problem(Text(Sender), small_field ? INT32_MIN : INT64_MIN,
                                          small_field ? INT32_MAX : INT64_MAX, value)
                   : "";
  if (!problem.empty()) {
    // Text in a number field would otherwise count as 0; Copy stays disabled until it is mended.
    Message_Dlg(problem, mtError, Btn(mbOK));
    if (Sender->isModified() && Bound()) Set_Edit_Saved(name, Text(Sender));
    return;
  }
  if (Sender == Edit_BlockSize && value < 1)
    Message_Dlg("Block size must be at least 1 sector", mtError, Btn(mbOK));
  else if (Sender == Edit_BlockSize && !Is_Power_Of_Two(Edit_Value(Text(Sender))))
    Message_Dlg("Block size should be a power of 2 (e.g. 16, 32, 64,...)", mtInformation, Btn(mbOK));
  if (Sender == Edit_NoDrives) {
    const int32_t n = Edit_Value(Text(Sender)), least = Min_Drives(CurRaidType);
    if (n < least || n > kMaxRaidDrives) {
      Sender->setText(QString::number(least));
      Message_Dlg(Format("Number of drives should be between %d and %d", least, kMaxRaidDrives), mtInformation, Btn(mbOK));
    }
  }
  if (Sender == Edit_DestinationFile) Validate_Destination_File();
  if (Sender == Edit_DestinationVImage && Bound())
    Set_Edit_Saved(name, Destination_Name(Text(Sender), ".vim"));
  if (Sender->isModified() && Bound()) Set_Edit_Saved(name, Text(Sender));
}

void TMainform::Validate_Destination_File() {
  const std::string file = Destination_Name(Text(Edit_DestinationFile), ".img");
  if (Bound()) Set_Edit_Saved("Edit_DestinationFile", file);
  else Edit_DestinationFile->setText(QString::fromStdString(file));
  CB_Compressed->setChecked(Has_Ext(file, ".imc"));
}

bool TMainform::eventFilter(QObject* Watched, QEvent* Event) {
  // An edit is left when the focus moves to another control of this window; a menu, a dialog or
  // another window taking the focus leaves it in hand.
  const auto reason = Event->type() == QEvent::FocusOut ? static_cast<QFocusEvent*>(Event)->reason() : Qt::OtherFocusReason;
  if (Event->type() == QEvent::FocusOut && reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason) {
    if (auto* e = qobject_cast<QLineEdit*>(Watched)) Run_Guarded([this, e] { Edit_Validator(e); });
    if (Watched == CB_RaidType || Watched == CB_ParityRotation) CB_ParityRotationExit(static_cast<QComboBox*>(Watched));
  }
  if (Event->type() == QEvent::Wheel && Watched == ScrollBox_Drives->viewport()) {
    // One notch of 120 moves one 25-pixel row.
    QScrollBar* bar = ScrollBox_Drives->verticalScrollBar();
    bar->setValue(bar->value() - static_cast<QWheelEvent*>(Event)->angleDelta().y() * 25 / 120);
    return true;
  }
  return QMainWindow::eventFilter(Watched, Event);
}

// ---- Destination dialogs ----

bool TMainform::Target_File_Dialog() {
  const int64_t sectors = Raid_Data_Sectors();
  FileDlgRequest r;
  r.Title = Format("Copy %.0n %s%s to file...", static_cast<double>(sectors), sectors == 1 ? "sector" : "sectors",
                   " (" + Size_Str(static_cast<double>(sectors) * 512.0, 4) + ")");
  r.DefaultExt = "img";
  r.Filter = "Image (*.img);;Compressed Image (*.imc);;LZ4-Compressed Image (*.imz);;All files (*)";
  std::string start = Trim_Label(Text(Edit_DestinationFile));
  if (File_Ext(start).empty() || Has_Ext(start, ".img")) start = Change_File_Ext(start, "");
  r.InitialPath = Output_Proposal(Row_Names(Edit_Drive), start, "raid");
  const std::optional<std::string> file = Ui().Save_File_Dlg(r);
  if (!file) return false;
  Remember_Output_Place(*file);
  CB_Compressed->setChecked(Has_Ext(*file, ".imc"));
  if (Bound()) Set_Edit_Saved("Edit_DestinationFile", *file);
  else Edit_DestinationFile->setText(QString::fromStdString(*file));
  return true;
}

bool TMainform::Target_Virtual_Dialog() {
  FileDlgRequest r;
  r.Title = "Create virtual image...";
  r.DefaultExt = "vim";
  r.Filter = "Virtual images (*.vim);;All files (*)";
  const std::string start = Trim_Label(Text(Edit_DestinationVImage));
  r.InitialPath = Output_Proposal(Row_Names(Edit_Drive), start, "raid.vim");
  const std::optional<std::string> file = Ui().Save_File_Dlg(r);
  if (!file) return false;
  Remember_Output_Place(*file);
  if (Bound()) Set_Edit_Saved("Edit_DestinationVImage", *file);
  else Edit_DestinationVImage->setText(QString::fromStdString(*file));
  return true;
}

}  // namespace rq
