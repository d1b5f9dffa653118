// The main window's workflow: the step display, the action-update pass, opening and closing the
// members, the member rows' drop-down menu, and the controls the RAID model binds to.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QPalette>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolButton>
#include <algorithm>
#include <cctype>

#include "analysis/member_open.h"
#include "analysis/process.h"
#include "analysis/process_bindings.h"
#include "analysis/process_entropy.h"
#include "drives/biosdrive.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "platform/process.h"
#include "shell/main.h"
#include "shell/apphelp.h"
#include "shell/expertmode.h"
#include "shell/main_names.h"
#include "shell/outputfolder.h"
#include "shell/qtui.h"
#include "shell/u_chkorder_form.h"

namespace rq {

namespace {

QColor Color_Of(TControlColor c) {
  const QPalette p = QApplication::palette();
  switch (c) {
    case TControlColor::clWindow: return p.color(QPalette::Base);
    case TControlColor::clWindowText: return p.color(QPalette::Text);
    case TControlColor::clBtnFace: return p.color(QPalette::Button);
    case TControlColor::clGrayText: return QColor(128, 128, 128);
  }
  return p.color(QPalette::Base);
}

void Set_Role_Color(QWidget* w, QPalette::ColorRole role, const QColor& c) {
  QPalette p = w->palette();
  p.setColor(role, c);
  w->setPalette(p);
}

// The row number at the end of a control's name ("SpeedButton_Drive12" -> 12); 0 without one.
int Trailing_Number(const std::string& name) {
  size_t k = name.size();
  while (k > 0 && std::isdigit(static_cast<unsigned char>(name[k - 1]))) --k;
  if (k == name.size() || name.size() - k > 2) return 0;
  return std::stoi(name.substr(k));
}

}  // namespace

// ---- Step display and the update pass ----

void TMainform::Update_Step_Labels(int32_t Step) {
  for (int i = 1; i <= 6; ++i)
    Set_Role_Color(Label_Step[i], QPalette::Window, Step_Lit(Step, i) ? QColor(0xFF, 0xA5, 0x00) : QColor(Qt::white));
}

void TMainform::ActionList1Update() {
  if (CurOpenCount == 0) CurrentStep = 1;
  Update_Step_Labels(CurrentStep);
  if (PC_Destination->isVisibleTo(this)) Update_Destination_Options();
  Update_Open_Options();
  Action_OpenDrives->setEnabled(CurOpenCount == 0);
  Action_CloseDrives->setEnabled(CurOpenCount > 0);
  Action_Analyze->setEnabled(Analyze_Enabled(CurRaidType, CurOpenCount, CurNoDrives));
  Action_CopyUpdate();
  Update_Tools_Actions();
  Explain_Disabled_Controls();
}

void TMainform::Update_Destination_Options() {
  const TImageOptions o = Image_Options(Trim_Label(Edit_DestinationFile->text().toStdString()));
  if (CB_Compressed->isChecked() != o.Compressed) CB_Compressed->setChecked(o.Compressed);
  for (QRadioButton* b : {RB_Fast, RB_Good, RB_Best}) b->setVisible(o.Compressed);
  Panel2->setVisible(o.PanelShown);
}

// ---- Open and close ----

void TMainform::Action_OpenDrivesExecute() {
  bool opened = false;
  try {
    // Each row with the disk it stands for, as stored with its name.
    std::vector<TMemberRow> rows;
    for (int i = 1; i <= kMaxRaidDrives; ++i) {
      const std::string name = Edit_Drive[i]->text().toStdString();
      rows.push_back({name, Member_Disk_Identity(i, name)});
    }
    opened = OpenRaidMembers(rows);
  } catch (...) {
    Show_Total_Sectors();
    throw;
  }
  if (opened) {
    CurrentStep = Step_After_Open(CurrentStep, Edit_Value(Edit_NoDrives->text().toStdString()),
                                  Edit_Value(Edit_BlockSize->text().toStdString()));
    if (CurRaidStart != 0 && DrivesChanged &&
        Message_Dlg_Title("Drives changed", "Do you want to reset RAID start sector to 0?", mtConfirmation,
                          Btns(mbYes, mbNo)) == mrYes) {
      Edit_RaidStart->setText("0");
      Edit_RaidStart->setModified(true);
      Edit_Validator(Edit_RaidStart);
    }
  }
  DrivesChanged = false;
  Show_Total_Sectors();
}

void TMainform::Action_AnalyzeExecute() {
  if (!ExpertMode && CurNoDrives > 11 &&
      Message_Dlg("Analyzing " + std::to_string(CurNoDrives) + " drives can take while, continue?", mtWarning,
                  Btns(mbYes, mbNo)) != mrYes)
    return;
  std::vector<std::string> names;  // the members as opened
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i) names.push_back(Raid_Params().Name(i));
  if (Show_Order_Check(names, CurRaidStart, this)) CurrentStep = 5;
  Show_Total_Sectors();
  ActionList1Update();
}

void TMainform::Show_Total_Sectors() {
  const int64_t n = Raid_Data_Sectors();
  Label_TotalSectors->setText(QString::fromStdString(
      Format("%.0n (%s)", static_cast<double>(n), Size_Str(static_cast<double>(n) * 512.0, 4))));
}

void TMainform::Action_CloseDrivesExecute() {
  struct Label {
    QLabel* l;
    ~Label() { l->setText("n/a"); }
  } label{Label_TotalSectors};
  Reset_Entropy_Caches();
  CloseRaidMembers();
}

// ---- Idle status ----

std::string TMainform::Status_Panel_Text(int Index) const {
  auto* l = statusBar()->findChild<QLabel*>(QString("StatusPanel%1").arg(Index));
  return l ? l->text().toStdString() : std::string();
}

void TMainform::ApplicationEvents1Idle() {
  // The lines of this run's log, as the log shows them.
  const int64_t entries = Log_Entry_Count();
  const std::string count = std::to_string(entries) + " log message" + Plural_S(entries);
  if (Status_Panel_Text(1) != count) {
    Set_Status_Panel(statusBar(), 1, count);
    if (auto* l = statusBar()->findChild<QLabel*>("StatusPanel1"))
      l->setToolTip(QString::fromStdString("The entries of this run's log file " + Log_File_Name() + "."));
  }
  // After a failure the memory text waits a second before it is tried again.
  if (Now_DateTime() - LastStatusLineUpdate < 1.0 / 86400) return;
  try {
    const std::string mem = Memory_Text ? Memory_Text() : Memory_Status_Str();
    if (mem != LastMMInfo) {
      Set_Status_Panel(statusBar(), 0, "Mem: " + mem);
      LastMMInfo = mem;
    }
  } catch (...) {
    LastStatusLineUpdate = Now_DateTime();
  }
}

// ---- Member rows and their menu ----

void TMainform::Add_Visual_Line(const std::string& Text, const std::string& Desc, const std::string& Identity) {
  // The file line stays last whatever is added later.
  auto at = VisualDList.end();
  if (!Desc.empty() && !VisualDList.empty() && VisualDList.back().Desc.empty()) at = VisualDList.end() - 1;
  VisualDList.insert(at, {Text, Desc, Identity});
}

void TMainform::SpeedButton_Drive1Click(QWidget* Sender) {
  const int row = Trailing_Number(Sender->objectName().toStdString());
  if (row < 1 || row > kMaxRaidDrives) return;
  PopupComponent = Edit_Drive[row];
  PopupMenu1Popup();
  PopupMenu1->popup(Sender->mapToGlobal(QPoint(0, Sender->height())));
}

void TMainform::PopupMenu1Popup() {
  // Disks come and go while the program runs (a loop device attached, a USB disk plugged in):
  // the menu lists those attached now.
  Load_Member_Lines();
  if (!Admin_Warning_Shown) {
    Admin_Warning_Shown = true;
    const bool firstDisk = std::any_of(VisualDList.begin(), VisualDList.end(),
                                       [](const auto& line) { return line.Text.rfind("HD128:", 0) == 0; });
    if (!firstDisk)
      Message_Dlg("The first disk of this machine is not in the list.\r\r" +
                      Refused_Disks_Text(Refused_Disks(), Runs_As_Root(), "start the program again") + " (VQ#571)",
                  mtWarning, Btns(mbOK, mbHelp), kMainHelpContext);
  }
  PopupMenu1->clear();
  for (size_t k = 0; k < VisualDList.size(); ++k) {
    const TDiskLine& line = VisualDList[k];
    if (k + 1 == VisualDList.size() && k > 0) PopupMenu1->addSeparator();
    QAction* a = PopupMenu1->addAction(QString::fromStdString(line.Text));
    a->setData(QStringList{QString::fromStdString(line.Desc), QString::fromStdString(line.Identity)});
    connect(a, &QAction::triggered, this, [this, a] { Run_Guarded([this, a] { PopUpMenu1ClickExecute(a); }); });
  }
}

void TMainform::PopUpMenu1ClickExecute(QAction* Sender) {
  QLineEdit* edit = PopupComponent;
  if (!edit) return;
  const QStringList disk = Sender->data().toStringList();
  if (disk.size() == 2 && !disk[0].isEmpty()) {
    // The descriptor is a number, which another disk may take: the disk chosen is remembered by
    // what identifies it, and every open checks it.
    const std::string desc = disk[0].toStdString();
    Remember_Member_Disk(Trailing_Number(edit->objectName().toStdString()), desc, disk[1].toStdString());
    // The user's own choice of that disk: not asked about again while it stays attached, even
    // where other attached disks share what identifies it.
    if (const TMemberDesc m = Classify_Member_Name(desc);
        m.Kind == TMemberKind::Physical && Bios_Disk_Identity(m.BiosNo) == disk[1].toStdString())
      Confirm_Disk(m.BiosNo);
    Set_Edit_Saved(edit->objectName().toStdString(), desc);
    return;
  }
  Pick_Image_Files(edit);
}

void TMainform::Pick_Image_Files(QLineEdit* Edit) {
  const std::string text = Edit->text().toStdString();
  FileDlgRequest r;
  r.Title = "Select file to open as a drive...";
  r.DefaultExt = "img";
  r.Filter = "Images (*.img *.imc *.imz *.vim);;All files (*)";
  std::vector<std::string> rows;
  for (int i = 1; i <= kMaxRaidDrives; ++i) rows.push_back(Edit_Drive[i]->text().toStdString());
  r.InitialPath = Member_Picker_Start(text, rows);
  const std::vector<std::string> files = Ui().Open_Files_Dlg(r);
  if (!files.empty()) Fill_Member_Rows(Trailing_Number(Edit->objectName().toStdString()), files);
}

int TMainform::Fill_Member_Rows(int Row, const std::vector<std::string>& Files) {
  int filled = 0;
  for (int r = Row; r >= 1 && r <= kMaxRaidDrives && filled < static_cast<int>(Files.size()); ++r, ++filled) {
    const std::string& f = Files[static_cast<size_t>(filled)];
    if (Edit_Drive[r]->text().toStdString() != f) DrivesChanged = true;
    Remember_Member_Disk(r, "", "");  // a row given a file names no disk picked for it any more
    if (Bound()) Set_Edit_Saved(Edit_Drive[r]->objectName().toStdString(), f);
    else Edit_Drive[r]->setText(QString::fromStdString(f));
  }
  return filled;
}

// ---- The controls the RAID model binds to ----

QWidget* TMainform::Control(const std::string& Name) const {
  const QString wanted = QString::fromStdString(Name);
  for (QWidget* w : findChildren<QWidget*>())
    if (w->objectName().compare(wanted, Qt::CaseInsensitive) == 0) return w;
  return nullptr;
}

std::string TMainform::Get_Text(const std::string& Control_) const {
  QWidget* w = Control(Control_);
  if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
  if (auto* l = qobject_cast<QLabel*>(w)) return l->text().toStdString();
  if (auto* c = qobject_cast<QComboBox*>(w)) return std::to_string(c->currentIndex());  // lists by index
  return "";
}

void TMainform::Set_Text(const std::string& Control_, const std::string& Text) {
  QWidget* w = Control(Control_);
  if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(QString::fromStdString(Text));
  else if (auto* l = qobject_cast<QLabel*>(w)) l->setText(QString::fromStdString(Text));
  else if (auto* c = qobject_cast<QComboBox*>(w)) {
    // Lists are set by item index, as their settings store them; other text leaves them alone.
    bool ok = false;
    const int i = QString::fromStdString(Text).toInt(&ok);
    if (ok && i >= 0 && i < c->count()) c->setCurrentIndex(i);
  }
}

void TMainform::Set_Modified(const std::string& Control_, bool Modified) {
  if (auto* e = qobject_cast<QLineEdit*>(Control(Control_))) e->setModified(Modified);
}

void TMainform::Set_Enabled(const std::string& Control_, bool Enabled) {
  if (QWidget* w = Control(Control_)) w->setEnabled(Enabled);
}

void TMainform::Set_Visible(const std::string& Control_, bool Visible) {
  if (QWidget* w = Control(Control_)) w->setVisible(Visible);
}

void TMainform::Set_Read_Only(const std::string& Control_, bool ReadOnly) {
  if (auto* e = qobject_cast<QLineEdit*>(Control(Control_))) e->setReadOnly(ReadOnly);
}

void TMainform::Set_Back_Color(const std::string& Control_, TControlColor Color) {
  if (QWidget* w = Control(Control_)) Set_Role_Color(w, QPalette::Base, Color_Of(Color));
}

void TMainform::Set_Font_Color(const std::string& Control_, TControlColor Color) {
  QWidget* w = Control(Control_);
  if (!w) return;
  Set_Role_Color(w, qobject_cast<QLineEdit*>(w) ? QPalette::Text : QPalette::WindowText, Color_Of(Color));
}

int TMainform::Get_Height(const std::string& Control_) const {
  QWidget* w = Control(Control_);
  return w ? w->height() : 0;
}

void TMainform::Set_Height(const std::string& Control_, int Height) {
  // Never below what the control's own layout needs: rows squeezed under that are unreadable.
  if (QWidget* w = Control(Control_))
    w->setFixedHeight(std::max({0, Height, w->layout() ? w->layout()->minimumSize().height() : 0}));
}

}  // namespace rq
