/*
 * Builds and runs the file-system report form: a list with one report file name per present drive,
 * a destination folder, one checkbox per capture kind and an option to open the reports afterward.
 * Show_FS_Report refills the list and the start folder on the single shared window.
 * Button_StartClick then copies every row and the form's settings into TFsReportItem and
 * TFsReportRun values and hands them to Run_FS_Reports. The run's Stop callback compares the drive
 * set's generation number with the one taken at Start, so a change to CurDrives while events are
 * processed ends the reports, and the tick write-back after the run is skipped in that case.
 */
#include "shell/u_mftrep2.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>
#include <filesystem>

#include "analysis/process.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/datetime.h"
#include "foundation/errdef.h"
#include "foundation/format.h"
#include "foundation/helpers.h"
#include "foundation/strutils.h"
#include "platform/uiservice.h"
#include "shell/helpers_ui.h"
#include "shell/named.h"
#include "shell/onewindow.h"
#include "shell/outputfolder.h"

namespace rq {

namespace {

// The one form instance, created on first Get and kept afterward; FS_Report_Window hands it out
// only once it exists.
TOneWindow<Tf_mftrep2> Window;

}  // namespace

// Held in a function-local static built on the first call, so a single replacement applies to
// every later run; the default wraps the path as a local-file URL and gives that to the platform's
// viewer.
std::function<bool(const std::string&)>& Tf_mftrep2::Report_Opener() {
  static std::function<bool(const std::string&)> opener = [](const std::string& path) {
    return Open_Url_For_User(QUrl::fromLocalFile(QString::fromStdString(path)));
  };
  return opener;
}

Tf_mftrep2::Tf_mftrep2(QWidget* parent)
    : TMemberScanForm(parent, "f_mftrep2", "File System Report", kFsReportHelpContext) {
  Make_Source_Controls("Create a file system report for one or more drives. Select source drives and destination "
                       "file names, then click \"Start\" to create the files.",
                       {"Select the source drives:", "Write report to files:"}, "10000000");
  Label1->setWordWrap(true);
  JvDirectoryEdit1 = Named(new QLineEdit(this), "JvDirectoryEdit1");
  Button_Browse = Named(new QPushButton("...", this), "Button_Browse");
  CB_Cap_MFT = Named(new QCheckBox(kFsCaptureCaptions[cap_MFT], this), "CB_Cap_MFT");
  CB_Cap_MBR = Named(new QCheckBox(kFsCaptureCaptions[cap_MBR], this), "CB_Cap_MBR");
  CB_Cap_NTBoot = Named(new QCheckBox(kFsCaptureCaptions[cap_NTBoot], this), "CB_Cap_NTBoot");
  CB_Cap_INDX = Named(new QCheckBox(kFsCaptureCaptions[cap_INDX], this), "CB_Cap_INDX");
  CB_Cap_Super = Named(new QCheckBox(kFsCaptureCaptions[cap_Super], this), "CB_Cap_Super");
  CB_Cap_XfsSuper = Named(new QCheckBox(kFsCaptureCaptions[cap_XfsSuper], this), "CB_Cap_XfsSuper");
  CB_Cap_XfsInode = Named(new QCheckBox(kFsCaptureCaptions[cap_XfsInode], this), "CB_Cap_XfsInode");
  // Captures() reads CB_Cap[i] as capture i, so the boxes must be listed here in the order of the
  // capture enum values used for their captions.
  CB_Cap = {CB_Cap_MFT, CB_Cap_MBR, CB_Cap_NTBoot, CB_Cap_INDX, CB_Cap_Super, CB_Cap_XfsSuper, CB_Cap_XfsInode};
  for (QCheckBox* c : CB_Cap) c->setChecked(true);
  CB_Open = Named(new QCheckBox("Open report files when completed", this), "CB_Open");
  CB_Open->setChecked(true);
  Make_Memo();
  Make_Buttons();

  auto* col = Begin_Column();
  auto* folder = new QHBoxLayout;
  folder->addWidget(new QLabel("Destination directory:", this));
  folder->addWidget(JvDirectoryEdit1, 1);
  folder->addWidget(Button_Browse);
  auto* caps = new QGridLayout;
  caps->addWidget(new QLabel("Capture:", this), 0, 0);
  // Four boxes per grid row, starting at row 1 under the caption: with the seven boxes, i = 0..3
  // fill row 1 and i = 4..6 fill columns 0..2 of row 2, which leaves row 3 for CB_Open.
  for (int i = 0; i < cap_Count; ++i) caps->addWidget(CB_Cap[size_t(i)], 1 + i / 4, i % 4);
  caps->addWidget(CB_Open, 3, 0, 1, 4);
  col->addLayout(folder);
  col->addLayout(caps);
  col->addWidget(Memo1, 1);
  col->addLayout(Button_Row());
  resize(640, 560);
  // The window cannot get narrower than four INDX-box widths plus a margin, so a full row of four
  // capture boxes still fits.
  setMinimumWidth(CB_Cap_INDX->sizeHint().width() * 4 + 10);

  connect(Button_Start, &QPushButton::clicked, this, [this] { Button_StartClick(); });
  connect(Button_Close, &QPushButton::clicked, this, [this] { reject(); });
  connect(Button_Browse, &QPushButton::clicked, this, [this] {
    FileDlgRequest r;
    r.Title = "Destination directory";
    r.InitialPath = JvDirectoryEdit1->text().toStdString();
    // A cancelled folder dialog gives no value and leaves the edit as it was.
    if (auto p = Ui().Select_Folder_Dlg(r)) JvDirectoryEdit1->setText(QString::fromStdString(*p));
  });
}

Tf_mftrep2::~Tf_mftrep2() = default;

// Slots 1..CurNoDrives are walked, capped at kMaxRaidDrives, and empty slots are skipped. All
// names are collected before Fs_Report_File_Names is called, so it sees the whole set at once;
// files[k] then belongs to slot index[k] by position.
void Tf_mftrep2::Fill_Drive_List() {
  AdvListView1->clear();
  std::vector<int> index;
  std::vector<std::string> names;
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
    if (TLowLevelDrive* d = CurDrives[i]) index.push_back(i), names.push_back(d->Info_Drive_Letter());
  const auto files = Fs_Report_File_Names(names);
  for (size_t k = 0; k < index.size(); ++k)
    Add_Member_Item(index[k], false)->setText(1, QString::fromStdString(files[k]));
}

TFsCaptures Tf_mftrep2::Captures() const {
  TFsCaptures c{};
  // Capture i is on exactly when CB_Cap[i] is checked.
  for (int i = 0; i < cap_Count; ++i) c[size_t(i)] = CB_Cap[size_t(i)]->isChecked();
  return c;
}

void Tf_mftrep2::Button_StartClick() {
  // Running is cleared at the end of this method, so a second click that arrives while events are
  // processed during a run returns here.
  if (Running) return;
  bool any = false;
  // A single ticked row is enough; with none, the user is told and no report is written.
  for (int k = 0; k < AdvListView1->topLevelItemCount(); ++k)
    any = any || AdvListView1->topLevelItem(k)->checkState(0) == Qt::Checked;
  if (!any) {
    Log("No drive is ticked: no report was written.");
    Message_Dlg("No drive is ticked. Tick the drives to report on, then click \"Start\".", mtInformation, Btn(mbOK));
    return;
  }
  std::vector<TFsReportItem> items;
  std::vector<QTreeWidgetItem*> rows;
  // Every row is passed, ticked or not, and rows[k] is kept parallel to items[k], so after the run
  // each item's Ticked value can be put back on its own row.
  for (int k = 0; k < AdvListView1->topLevelItemCount(); ++k) {
    QTreeWidgetItem* it = AdvListView1->topLevelItem(k);
    TFsReportItem item;
    item.Drive = Member_Of(it);
    item.Caption = it->text(0).toStdString();
    item.FileName = it->text(1).toStdString();
    item.Ticked = it->checkState(0) == Qt::Checked;
    items.push_back(item);
    rows.push_back(it);
  }
  TFsReportRun run;
  run.Folder = JvDirectoryEdit1->text().trimmed().toStdString();
  run.From = Str_To_Int64_Def0(Edit_FromSector->text().trimmed().toStdString());
  run.To = Str_To_Int64_Def0(Edit_ToSector->text().trimmed().toStdString());
  run.Captures = Captures();
  // Taken once before the run, so the whole run shares one time stamp.
  run.Date = DateTime_To_Str(Now_DateTime());
  run.Log = [this](const std::string& s) { Log(s); };
  // The members may be closed or replaced while events run: the reports then stop.
  const uint64_t generation = CurDrives.Generation();
  // The generation is captured by value, so the check is against the drive set as it was when
  // Start was clicked; the int64_t argument is ignored.
  run.Stop = [generation](int64_t) { return Esc_Pressed("", true) || CurDrives.Generation() != generation; };
  if (CB_Open->isChecked())
    run.Open = [this](const std::string& p) {
      // An empty opener, or one that answers false, only logs the problem; the written report is
      // kept.
      if (!Report_Opener() || !Report_Opener()(p))
        Log("Could not open " + p + ": no viewer is set up for this kind of file. The report is written.");
    };
  Begin_Run();
  try {
    // The folder is remembered only when Run_FS_Reports returns a non-empty result, so a run that
    // produced nothing does not move the next start folder.
    if (!Run_FS_Reports(items, run).empty()) Remember_Output_Place(run.Folder);
  } catch (const std::exception& e) {
    // An exception from the run is reported here instead of propagating, so the tick write-back
    // and the Running reset below still happen.
    Handle_Error(e, "Creating file system reports", Btn(mbCancel));
  }
  // After a drive change the rows are left untouched, because they were built for the old drive
  // set.
  if (CurDrives.Generation() == generation)
    for (size_t k = 0; k < rows.size(); ++k) rows[k]->setCheckState(0, items[k].Ticked ? Qt::Checked : Qt::Unchecked);
  Running = false;
}

// LogProc is replaced on every show, so output goes to the latest caller's log. The drive list is
// refilled each time, which drops any ticks from an earlier show.
Tf_mftrep2* Show_FS_Report(const LogMsgProc& log) {
  Tf_mftrep2& w = Window.Get();
  w.LogProc = log;
  w.Fill_Drive_List();
  // Reports start where output was last written, never beside the members.
  std::vector<std::string> members;
  for (int i = 1; i <= CurNoDrives && i <= kMaxRaidDrives; ++i)
    if (TLowLevelDrive* d = CurDrives[i]; d != nullptr && (d->DriveKind() == 2 || d->DriveKind() == 3))
      members.push_back(d->Info_Drive_Letter());
  w.JvDirectoryEdit1->setText(QString::fromStdString(Output_Start_Folder(members)));
  return &To_Front(w);
}

Tf_mftrep2* FS_Report_Window() { return Window.Existing(); }

}  // namespace rq
