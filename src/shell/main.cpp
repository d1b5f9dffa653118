#include "shell/main.h"

#include <QAction>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFormLayout>
#include <QFrame>
#include <QGuiApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>
#include <filesystem>

#include "analysis/destcheck.h"
#include "analysis/process_bindings.h"
#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "platform/devcatalog.h"
#include "shell/ReInit.h"
#include "shell/apphelp.h"
#include "shell/elidedlabel.h"
#include "shell/imgfactory.h"
#include "shell/named.h"
#include "shell/outputfolder.h"
#include "shell/u_viewtext.h"
#include "shell/vimwriter.h"

namespace rq {

namespace {

std::string Trimmed(const QLineEdit* e) { return e->text().trimmed().toStdString(); }

// What a copy view of the copy window shows, each control optional.
class TCopyWidgets : public TCopyView {
 public:
  TCopyWidgets(QListWidget* lb, QLabel* sector, QLabel* time, QLabel* dest, QProgressBar* gauge)
      : lb_(lb), sector_(sector), time_(time), dest_(dest), gauge_(gauge) {}
  void Set_Dest(const std::string& t) override { Set(dest_, t); }
  void Set_Members(const std::vector<std::string>& lines) override {
    if (!lb_) return;
    lb_->clear();
    for (const auto& l : lines) lb_->addItem(QString::fromStdString(l));
  }
  void Set_Time(const std::string& t) override { Set(time_, t); }
  void Set_Sector(const std::string& t) override { Set(sector_, t); }
  void Set_Gauge(int32_t p) override {
    if (gauge_) gauge_->setValue(p);
  }
  void Process_Messages() override { QCoreApplication::processEvents(); }

 private:
  static void Set(QLabel* l, const std::string& t) {
    if (l) l->setText(QString::fromStdString(t));
  }
  QListWidget* lb_;
  QLabel *sector_, *time_, *dest_;
  QProgressBar* gauge_;
};

}  // namespace

void Run_Guarded(const std::function<void()>& work) {
  try {
    work();
  } catch (const std::exception& e) {
    // Shown unless it is the very error the handler reported on its way out; a flag left up by
    // an error that was reported and settled elsewhere swallows nothing.
    if (!Error_Already_Handled(e)) Handle_Error(e, "APPEXC:", Btn(mbCancel));
    Clear_Error_Handler_Entered();
  } catch (...) {
    // Something that is no exception of ours or of the library: reported all the same, and the
    // program keeps running.
    Handle_Error(Exception("An error of an unknown kind reached the application."), "APPEXC:", Btn(mbCancel));
    Clear_Error_Handler_Entered();
  }
}

TMainform::TMainform(QWidget* parent) : QMainWindow(parent) {
  setObjectName("Mainform");
  setWindowTitle("Raid Quorvex (Version 5.19) 64-Bit");
  setProperty("HelpContext", kMainHelpContext);
  setMinimumSize(800, 560);  // every control stays readable down to this size
  const QScreen* screen = QGuiApplication::primaryScreen();
  Fit_To_Screen(screen ? screen->availableGeometry() : QRect(0, 0, 1000 + 16, 720 + 48));
  auto* central = new QWidget(this);
  auto* col = new QVBoxLayout(central);
  col->setContentsMargins(6, 6, 6, 6);
  col->addWidget(Build_Step_Panels());
  setCentralWidget(central);
  f_copyprogress = new Tf_copyprogress(this);
  CloseWatch_ = std::make_unique<TBlockedCloseWatch>(this, [this] { Close_While_Blocked(); });
  Build_Tools_Menu();
  PrepareForm(this);
  Connect_Events();
}

QWidget* TMainform::Build_Destination_Panel() {
  auto* panel = Named(new QFrame, "Panel_Step5");
  panel->setFrameShape(QFrame::StyledPanel);
  auto* col = new QVBoxLayout(panel);
  col->setContentsMargins(6, 4, 6, 6);
  col->setSpacing(4);
  Label_Step[5] = Named(new QLabel(" 5. Copy", panel), "Label_Step5");
  Label_Step[5]->setAutoFillBackground(true);
  QFont bold = Label_Step[5]->font();
  bold.setBold(true);
  Label_Step[5]->setFont(bold);
  Label_Step[5]->setToolTip(
      "Copy the RAID using above parameters to:\n"
      "- Virtual Image (fast, uses 1 KB of disk space, recommended)\n"
      "- Image (slow, uses disk space the size of the total RAID)\n"
      "- Physical Disk (slow, needs dedicated drive, dangerous if you choose the wrong drive)");
  col->addWidget(Label_Step[5]);
  auto* guide = new QLabel("Choose where you want to copy the RAID and then click \"Copy\".", panel);
  guide->setWordWrap(true);
  col->addWidget(guide);
  PC_Destination = Named(new QTabWidget(panel), "PC_Destination");
  PC_Destination->addTab(Build_Virtual_Page(), " Virtual Image ");
  PC_Destination->addTab(Build_Image_Page(), " Image ");
  PC_Destination->addTab(Build_Disk_Page(), " Physical Disk ");
  col->addWidget(PC_Destination);

  Action_Copy = Named(new QAction("Copy", this), "Action_Copy");
  Action_Copy->setToolTip("Copy now");
  connect(Action_Copy, &QAction::triggered, this, [this] { Run_Guarded([this] { Action_CopyExecute(); }); });
  Button_Copy = Named(new QPushButton("Copy", panel), "Button_Copy");
  Button_Copy->setToolTip("Copy now");
  connect(Button_Copy, &QPushButton::clicked, Action_Copy, &QAction::trigger);
  Label_Sector = Named(new TElidedLabel(panel), "Label_Sector");
  auto* row = new QHBoxLayout;
  row->addWidget(Button_Copy);
  row->addWidget(Label_Sector, 1);
  col->addLayout(row);
  Label_CopyReason = Named(new QLabel(panel), "Label_CopyReason");  // why Copy is disabled
  Label_CopyReason->setWordWrap(true);
  Label_CopyReason->setTextFormat(Qt::PlainText);
  // Room for two lines whether or not there is a reason, so that nothing moves when it changes.
  Label_CopyReason->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
  Label_CopyReason->setFixedHeight(2 * Label_CopyReason->fontMetrics().lineSpacing() + 2);
  col->addWidget(Label_CopyReason);
  // Set only from the stored settings; never shown.
  CB_Verify = Named(new QCheckBox("Verify by parity", panel), "CB_Verify");
  CB_Verify->setToolTip("Use parity drive to verify data");
  CB_Append = Named(new QCheckBox("Append extra sectors", panel), "CB_Append");
  CB_Append->setToolTip("Append some blank sectors to the end of the image to be created.");
  CB_Verify->setVisible(false);
  CB_Append->setVisible(false);
  return panel;
}

QWidget* TMainform::Build_Virtual_Page() {
  TS_VirtualImage = Named(new QWidget, "TS_VirtualImage");
  auto* form = new QFormLayout(TS_VirtualImage);
  Edit_DestinationVImage = Named(new QLineEdit(TS_VirtualImage), "Edit_DestinationVImage");
  Edit_DestinationVImage->setToolTip("Name of the VIM file, will use only 1 KB");
  auto* pick = Named(new QToolButton(TS_VirtualImage), "SpeedButton3");
  pick->setText("...");
  connect(pick, &QToolButton::clicked, this, [this] { Run_Guarded([this] { Target_Virtual_Dialog(); }); });
  auto* line = new QHBoxLayout;
  line->addWidget(Edit_DestinationVImage, 1);
  line->addWidget(pick);
  form->addRow("Name of the virtual image:", line);
  return TS_VirtualImage;
}

QWidget* TMainform::Build_Image_Page() {
  TS_Image = Named(new QWidget, "TS_Image");
  auto* form = new QFormLayout(TS_Image);
  Edit_DestinationFile = Named(new QLineEdit(TS_Image), "Edit_DestinationFile");
  Edit_DestinationFile->setToolTip("Image file name, needs disk space the size of the RAID");
  auto* pick = Named(new QToolButton(TS_Image), "SpeedButton1");
  pick->setText("...");
  connect(pick, &QToolButton::clicked, this, [this] { Run_Guarded([this] { Target_File_Dialog(); }); });
  auto* line = new QHBoxLayout;
  line->addWidget(Edit_DestinationFile, 1);
  line->addWidget(pick);
  form->addRow("Destination file:", line);
  Panel2 = Named(new QFrame(TS_Image), "Panel2");
  auto* row = new QGridLayout(Panel2);  // two lines, so that the page fits a narrow window
  row->setContentsMargins(0, 0, 0, 0);
  CB_Compressed = Named(new QCheckBox("Compressed", Panel2), "CB_Compressed");
  CB_Multifile = Named(new QCheckBox("Multi file", Panel2), "CB_Multifile");
  RB_Fast = Named(new QRadioButton("Fast", Panel2), "RB_Fast");
  RB_Good = Named(new QRadioButton("Good (slow!)", Panel2), "RB_Good");
  RB_Best = Named(new QRadioButton("Best (fast && good)", Panel2), "RB_Best");
  CB_Compressed->setToolTip("Write a compressed image file");
  CB_Multifile->setToolTip("Split large images");
  CB_Multifile->setChecked(true);
  RB_Fast->setChecked(true);
  row->addWidget(CB_Compressed, 0, 0);
  row->addWidget(CB_Multifile, 0, 1);
  row->addWidget(RB_Fast, 1, 0);
  row->addWidget(RB_Good, 1, 1);
  row->addWidget(RB_Best, 1, 2);
  form->addRow(Panel2);
  // The compression choices come and go with the file name; their room stays.
  for (QWidget* w : {static_cast<QWidget*>(Panel2), static_cast<QWidget*>(RB_Fast), static_cast<QWidget*>(RB_Good),
                     static_cast<QWidget*>(RB_Best)}) {
    QSizePolicy sp = w->sizePolicy();
    sp.setRetainSizeWhenHidden(true);
    w->setSizePolicy(sp);
  }
  return TS_Image;
}

QWidget* TMainform::Build_Disk_Page() {
  TS_PhysicalDisk = Named(new QWidget, "TS_PhysicalDisk");
  auto* form = new QFormLayout(TS_PhysicalDisk);
  CB_DestinationDisk = Named(new QComboBox(TS_PhysicalDisk), "CB_DestinationDisk");
  CB_DestinationDisk->setToolTip("Destination drive, will be overwritten");
  // A long disk name does not widen the window; the open list shows it whole.
  CB_DestinationDisk->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  CB_DestinationDisk->setMinimumContentsLength(16);
  Edit_TargetOffset = Named(new QLineEdit("0", TS_PhysicalDisk), "Edit_TargetOffset");
  Edit_TargetOffset->setToolTip("First sector on destination disk");
  Edit_TargetSkip = Named(new QLineEdit("0", TS_PhysicalDisk), "Edit_TargetSkip");
  Edit_TargetSkip->setToolTip(
      "# of sectors not to copy from source. First sector being written to will be Offset+Skip.");
  form->addRow("Destination disk:", CB_DestinationDisk);
  form->addRow("Offset sector (usually 0):", Edit_TargetOffset);
  form->addRow("Skip (usually 0):", Edit_TargetSkip);
  return TS_PhysicalDisk;
}

void TMainform::Add_Destination_Disk(const std::string& Text, TLowLevelDrive* Drive) {
  CB_DestinationDisk->addItem(QString::fromStdString(Text), QVariant::fromValue(reinterpret_cast<quintptr>(Drive)));
}

void TMainform::Add_Destination_Disk(const std::string& Text, const std::string& Desc, const std::string& Identity) {
  CB_DestinationDisk->addItem(QString::fromStdString(Text),
                              QStringList{QString::fromStdString(Desc), QString::fromStdString(Identity)});
}

// ---- Copy ----

void TMainform::Fit_To_Screen(const QRect& Available) {
  // The title bar and borders are not known before the window is shown: leave room for them.
  constexpr int kFrameWidth = 16, kFrameHeight = 48;
  resize(std::max(minimumWidth(), std::min(1000, Available.width() - kFrameWidth)),
         std::max(minimumHeight(), std::min(720, Available.height() - kFrameHeight)));
}

std::string TMainform::Copy_Disabled_Reason(bool FromModel) const {
  auto text = [this](const char* name) {
    auto* e = findChild<QLineEdit*>(name);
    return e ? e->text().toStdString() : std::string();
  };
  std::vector<TCopyField> fields = {{"Number of drives", text("Edit_NoDrives"), INT32_MAX},
                                    {"Block size", text("Edit_BlockSize"), INT32_MAX},
                                    {"RAID start sector", text("Edit_RaidStart")}};
  if (PC_Destination->currentWidget() == TS_PhysicalDisk) {
    fields.push_back({"Offset", text("Edit_TargetOffset")});
    fields.push_back({"Skip", text("Edit_TargetSkip")});
  }
  if (FromModel) return Copy_Blocked_Reason(fields, CurNoDrives, CurBlockSize);
  return Copy_Blocked_Reason(fields, Edit_Value(text("Edit_NoDrives")), Edit_Value(text("Edit_BlockSize")));
}

void TMainform::Action_CopyUpdate() {
  const std::string reason = Copy_Disabled_Reason(false);
  Action_Copy->setEnabled(reason.empty());
  // The end status of the last copy must not stand beside a Copy that cannot run now.
  if (!reason.empty() && !Label_Sector->text().isEmpty()) Label_Sector->clear();
  if (Label_CopyReason->text().toStdString() != reason) Label_CopyReason->setText(QString::fromStdString(reason));
}

void TMainform::Action_CopyExecute() {
  Label_Sector->clear();
  // The enabling may lag behind an edit: nothing that cannot be copied reaches a copy.
  if (const std::string reason = Copy_Disabled_Reason(true); !reason.empty()) {
    Message_Dlg(reason, mtError, Btn(mbOK));
    return;
  }
  CurTargetStream.reset();
  CurTargetDrive = nullptr;
  QWidget* page = PC_Destination->currentWidget();
  if (page == TS_VirtualImage) return Copy_To_Virtual_Image();
  if (page == TS_PhysicalDisk) {
    if (!Choose_Disk_Destination()) return;
    TDeviceWriteScope writes;  // device writes only for this copy
    Run_Prepared_Copy();
  } else {
    if (!Choose_Image_Destination()) return;
    Run_Prepared_Copy();
  }
  Report_Copy_End();
}

bool TMainform::Choose_Disk_Destination() {
  const int idx = CB_DestinationDisk->currentIndex();
  const QVariant data = idx < 0 ? QVariant() : CB_DestinationDisk->itemData(idx);
  const bool byName = data.typeId() == QMetaType::QStringList;
  TLowLevelDrive* disk = byName ? nullptr : reinterpret_cast<TLowLevelDrive*>(data.value<quintptr>());
  const QStringList listed = byName ? data.toStringList() : QStringList();
  if (!disk && listed.size() == 2 && !listed[0].isEmpty()) {
    // The box names the disk by its number when it was listed: it is written only while that
    // number names the disk it was listed as (Identity_Matches), and where other attached disks
    // match that identity too, the user says it is this one.
    const std::string desc = listed[0].toStdString(), identity = listed[1].toStdString();
    const auto no = static_cast<int32_t>(Str_To_Int64_Def0(desc.substr(2, desc.size() - 3)));
    if (!Identity_Matches(identity, Bios_Disk_Identity(no))) {
      Message_Dlg(Format("Invalid destination: %s is no longer the disk listed as '%s'. Choose the destination "
                         "disk again.",
                         desc, CB_DestinationDisk->currentText().toStdString()),
                  mtError, Btn(mbOK));
      return false;
    }
    if (!Shared_Disk_To_Write(no, identity, "The destination chosen")) return false;
    auto made = std::make_unique<TBiosDrive>(TDriveId{int64_t{no}}, nullptr);
    if (made->Is_Open() && Identity_Matches(identity, made->Identity)) disk = made.get();
    DestinationDisk = std::move(made);
  }
  if (!disk) {
    const std::string text = CB_DestinationDisk->currentText().toStdString();
    Message_Dlg(idx < 0 || text.empty() ? std::string("Invalid destination: no destination disk is chosen.")
                                        : Format("Invalid destination: '%s' is not a disk that can be written.", text),
                mtError, Btn(mbOK));
    return false;
  }
  const std::string conflict = Destination_Conflict(*disk);
  if (!conflict.empty()) {
    Message_Dlg(conflict, mtError, Btn(mbOK));
    return false;
  }
  // Named as the lists name it ("... (HD128:)"): one number for one disk in every box.
  const auto* bios = dynamic_cast<const TBiosDrive*>(disk);
  const std::string info = bios ? bios->Info_For_List() : disk->Info_For_Treeview();
  const std::string caution = "CAUTION: YOU WILL COPY DIRECTLY TO THE DRIVE\r\"" + info +
                              "\"\rAND DESTROY ALL DATA ON IT!\r"
                              "CLICK CANCEL IF YOU ARE NOT EXACTLY SURE WHAT YOU ARE DOING!";
  if (Message_Dlg(caution, mtWarning, Btns(mbOK, mbCancel)) != mrOk) return false;
  CurTargetDrive = disk;
  ActiveTarget = info;
  return true;
}

bool TMainform::Choose_Image_Destination() {
  const std::string name = Trimmed(Edit_DestinationFile);
  if (name.empty()) {
    Message_Dlg("Please enter the name of the destination file.", mtError, Btn(mbOK));
    return false;
  }
  // What a stopped run left under the name is settled first: every check below sees the names as
  // they stand once that finish is complete.
  if (!Settle_Stopped_Finish(name)) return false;
  const bool compressed = CB_Compressed->isChecked();
  const uint8_t engine = Compression_Engine(compressed, RB_Good->isChecked(), RB_Best->isChecked());
  // A file being read is refused before anything is asked or opened for writing.
  const TImageStreamPlan plan = Plan_Image_Stream(name, CB_Multifile->isChecked(), compressed, engine);
  const TDestinationCheck check = Check_Image_Destination(name, plan.SegmentSize, plan.ExpectedSize);
  if (!check.Conflict.empty()) {
    Message_Dlg(check.Conflict, mtError, Btn(mbOK));
    return false;
  }
  // Every name the image takes is checked before anything is asked.
  if (const std::string refusal = Image_Names_Refusal(name, plan); !refusal.empty()) {
    LogMessage(refusal);
    Message_Dlg(refusal, mtError, Btn(mbOK));
    return false;
  }
  std::error_code ec;
  if (std::filesystem::exists(name, ec) &&
      Ask_Overwrite(Format("Do you want to overwrite '%s'?", name), check, Btns(mbYes, mbNo)) != mrYes)
    return false;
  if (!CreateImageStream(name, CB_Multifile->isChecked(), compressed, engine)) return false;
  Remember_Output_Place(name);
  ActiveTarget = name;
  return true;
}

void TMainform::Copy_To_Virtual_Image() {
  const std::string name = Trimmed(Edit_DestinationVImage);
  if (name.empty()) {
    Message_Dlg("Please enter the name of the virtual image.", mtError, Btn(mbOK));
    return;
  }
  const TDestinationCheck check = Check_Destination_File(name);
  if (!check.Conflict.empty()) {
    Message_Dlg(check.Conflict, mtError, Btn(mbOK));
    return;
  }
  std::error_code ec;
  if (std::filesystem::exists(name, ec) &&
      Ask_Overwrite(Format("Do you want to overwrite '%s'?", name), check, Btns(mbYes, mbNo)) != mrYes)
    return;
  WriteRaidVim(name);
  Remember_Output_Place(name);
  TaskDlgRequest r;
  r.Caption = "VIM file created";
  r.Title = "Virtual Image\r  " + name + "\r successfully created.";
  r.Text = "You can now try to mount it with Mountwell or scan it in Salvora in order to recover your data.";
  r.IconKind = 2;
  r.CommonButtons = tcbOk;
  r.Captions = {"View"};
  r.Results = {mrYes};
  if (Task_Dlg(r) == mrYes) View_Text_File(name);
  CurrentStep = 6;
}

void TMainform::Do_Copy(QListWidget* LBRaid, QLabel* LabSector, QLabel* LabTime, QLabel* LabDest,
                        QProgressBar* Gauge, bool& Running) {
  TCopyWidgets view(LBRaid, LabSector, LabTime, LabDest, Gauge);
  LastCopy = Run_Copy_Job(ActiveTarget, [this] { return CB_Verify->isChecked(); }, view, Running);
  if (LastCopy.End == TCopyEnd::Refused) Running = false;
}

void TMainform::Run_Prepared_Copy() {
  LastCopy = TCopyResult{};
  KeptImage.clear();
  f_copyprogress->Prepare_Job([this](QListWidget* lb, QLabel* s, QLabel* t, QLabel* d, QProgressBar* g, bool& r) {
    Do_Copy(lb, s, t, d, g, r);
  });
  f_copyprogress->Show_Modal();
  std::exception_ptr failure = f_copyprogress->Failure();
  try {
    // Spare sectors belong after a whole image only; on a short one they would sit at the wrong offset.
    if (!failure && LastCopy.End == TCopyEnd::Completed && CurTargetStream && CB_Append->isChecked()) {
      const int32_t n = Spare_Sector_Count();
      Label_Sector->setText(QString::fromStdString(Format("Appending %d spare sectors", n)));
      Append_Spare_Sectors(*CurTargetStream, n);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  // What the image stream wrote, under working names, as they stand once it closed: only an image
  // whose last byte went out and whose files closed takes its final names.
  std::vector<std::string> files;
  try {
    Release_Copy_Destination(!failure && LastCopy.End == TCopyEnd::Completed, &files);
  } catch (...) {
    if (!failure) failure = std::current_exception();
  }
  if (failure) LastCopy.End = TCopyEnd::Failed;
  if (LastCopy.End != TCopyEnd::Completed) Keep_Incomplete_Image(files);
  if (failure) {
    // The error itself is reported by the handler; the line names what the copy left behind.
    if (KeptImage.empty()) Label_Sector->clear();
    else Report_Copy_End();
    std::rethrow_exception(failure);
  }
}

void TMainform::Report_Copy_End() {
  std::string status = Copy_End_Status(LastCopy);
  if (!KeptImage.empty()) status += "; the image is kept as '" + KeptImage + "'";
  Label_Sector->setText(QString::fromStdString(status));
  Log_Raid_Message("Copy to '" + ActiveTarget + "': " + status);
  if (LastCopy.End == TCopyEnd::Completed) CurrentStep = 6;
}

void TMainform::Keep_Incomplete_Image(const std::vector<std::string>& Files) {
  const std::vector<std::string> said = Incomplete_Image_Lines(Files);
  if (said.empty()) return;
  KeptImage = Files.front();
  std::string text = "The copy did not complete, so the image must not pass for a complete one:";
  for (const std::string& line : said) text += "\r" + line;
  Log_Raid_Message(text);
  // A program asked to end by a signal says it in the log only: nobody may be there to answer.
  if (LastCopy.End != TCopyEnd::Terminated) Message_Dlg(text, mtWarning, Btn(mbOK));
}

}  // namespace rq
