/*
 * Lets the user image one drive into a file. Tf_creimg2 lists the drives as sources, shows the
 * chosen source's sector window and its size, and proposes a destination name. On Start, the
 * window checks the destination and copies that window into the file through the drive copy
 * window, then reports how the copy ended. A single shared instance lives in Window:
 * Show_Create_Image fills it, runs it modally and frees it on request. Start always resets the
 * source's I/O error handler before the copy runs.
 */
#include "shell/u_creimg2.h"

#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <filesystem>

#include "analysis/destcheck.h"
#include "analysis/process_bindings.h"
#include "drives/biosdrive.h"
#include "drives/drvlist.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/format.h"
#include "foundation/logmsg.h"
#include "platform/evidence.h"
#include "platform/process.h"
#include "platform/termsignal.h"
#include "shell/ReInit.h"
#include "shell/imgfactory.h"
#include "shell/named.h"
#include "shell/outputfolder.h"
#include "shell/onewindow.h"
#include "shell/u_fcopy.h"
#include "shell/uf_cto.h"

namespace rq {

namespace {

// The one shared instance: Current only looks it up, Get creates it on demand, and
// Show_Create_Image frees it when FreeAfter is set.
TOneWindow<Tf_creimg2> Window;

}  // namespace

// An abort decides the title before any unreadable count; for example, ok with 3 unreadable
// sectors gives "Completed with 3 unreadable sectors".
std::string Imaging_End_Title(bool ok, int64_t unreadableSectors) {
  if (!ok) return "Image file creation aborted";
  if (unreadableSectors > 0) return Format("Completed with %d unreadable sectors", unreadableSectors);
  return "Image file creation completed";
}

Tf_creimg2::Tf_creimg2(QWidget* parent) : QDialog(parent) {
  setObjectName("f_creimg2");
  setWindowTitle("Create an Image File");
  QFont f = font();
  f.setPointSize(Large_Fonts() ? 9 : 12);
  setFont(f);
  Combo_Source = Named(new QComboBox(this), "Combo_Source");
  Label_Range = Named(new QLabel("n/a", this), "Label_Range");
  Label_TotalSectors = Named(new QLabel("n/a", this), "Label_TotalSectors");
  ff_cto1 = new Tff_cto(this);
  Panel_Options = Named(new QWidget(this), "Panel_Options");
  Panel_Options->hide();  // it has no function
  Button_Start = Named(new QPushButton("Start", this), "Button_Start");
  Button_Cancel = Named(new QPushButton("Cancel", this), "Button_Cancel");
  Button_Start->setAutoDefault(false);

  auto* grid = new QGridLayout;
  grid->addWidget(Named(new QLabel("Select source drive:", this), "HTMLabel1"), 0, 0, 1, 2);
  grid->addWidget(Combo_Source, 1, 0, 1, 2);
  grid->addWidget(new QLabel("Range:", this), 2, 0);
  grid->addWidget(Label_Range, 2, 1);
  grid->addWidget(new QLabel("Total to copy:", this), 3, 0);
  grid->addWidget(Label_TotalSectors, 3, 1);
  grid->addWidget(Named(new QLabel("Select destination file:", this), "HTMLabel2"), 4, 0, 1, 2);
  grid->addWidget(ff_cto1, 5, 0, 1, 2);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch();
  buttons->addWidget(Button_Start);
  buttons->addSpacing(50);
  buttons->addWidget(Button_Cancel);
  buttons->addStretch();
  auto* col = new QVBoxLayout(this);
  col->addLayout(grid);
  col->addWidget(Panel_Options);
  col->addLayout(buttons);

  // This first proposal avoids only the RAID members; Show_Create_Image proposes again and also
  // avoids what the source reads.
  ff_cto1->Set_FileName(Output_Proposal(Raid_Params().Names(), "", "Untitled.img"));
  connect(Combo_Source, &QComboBox::currentIndexChanged, this, [this] { Combo_SourceChange(); });
  // The I/O error handler is reset first, so each run starts from a fresh handler state.
  connect(Button_Start, &QPushButton::clicked, this, [this] {
    ActionList1Execute();
    Action_CopyExecute();
  });
  connect(Button_Cancel, &QPushButton::clicked, this, &QDialog::reject);
}

Tf_creimg2* Tf_creimg2::Current() { return Window.Existing(); }

// Returns true on every path, whatever the user did in the window.
bool Tf_creimg2::Show_Create_Image(TDriveList* ADriveList, TLowLevelDrive* ASource, bool FreeAfter, QWidget* parent) {
  Tf_creimg2& w = Window.Get(parent);
  w.Fill_Sources(ADriveList, ASource);
  // The image starts where output was last written, never beside what the source reads nor
  // beside the RAID's members.
  std::vector<std::string> read = Raid_Params().Names();
  if (ASource)
    for (const std::string& path : ASource->Storage_Paths()) read.push_back(path);
  w.ff_cto1->Set_FileName(Output_Proposal(read, w.ff_cto1->Get_FileName(), "Untitled.img"));
  w.exec();
  if (FreeAfter) Window.Free();
  return true;
}

void Tf_creimg2::Fill_Sources(TDriveList* ADriveList, TLowLevelDrive* ASource) {
  DriveList = ADriveList;
  Source = ASource;
  {
    // The blocker keeps Combo_SourceChange from firing while the list is rebuilt; Source is set
    // directly and shown once at the end.
    const QSignalBlocker quiet(Combo_Source);
    Combo_Source->clear();
    for (int i = 0; DriveList && i < DriveList->Count(); ++i) {
      TLowLevelDrive* d = DriveList->Get_Drive(i);
      // Empty entries are skipped, so combo positions can differ from drive list positions; each
      // item carries its drive pointer as its data instead.
      if (!d) continue;
      const auto* disk = dynamic_cast<const TBiosDrive*>(d);
      const std::string text = disk ? disk->Info_For_List() : d->Info_For_Treeview();
      Combo_Source->addItem(QString::fromStdString(text), QVariant::fromValue(quintptr(d)));
      if (d == ASource) Combo_Source->setCurrentIndex(Combo_Source->count() - 1);
    }
    // Without a given source nothing is selected, so Start explains what is missing instead of
    // imaging.
    if (!ASource) Combo_Source->setCurrentIndex(-1);
  }
  Show_Source_Info();
}

void Tf_creimg2::Combo_SourceChange() {
  const int i = Combo_Source->currentIndex();
  // Index -1 (no selection) gives a null Source, which clears the labels.
  Source = i < 0 ? nullptr : reinterpret_cast<TLowLevelDrive*>(Combo_Source->itemData(i).value<quintptr>());
  Show_Source_Info();
}

void Tf_creimg2::Show_Source_Info() {
  if (!Source) {
    Label_Range->clear();
    Label_TotalSectors->clear();
    return;
  }
  int64_t first = 0, last = 0;
  Label_Range->setText(QString::fromStdString(Source->Get_Window(first, last)
                                                  ? Format("Sectors %.0n to %.0n", double(first), double(last))
                                                  : std::string("entire drive")));
  // The count uses first and last as Get_Window left them, whatever it returned; for example,
  // sectors 0 to 999 give 1000 sectors, or 512000 bytes.
  const int64_t count = last - first + 1;
  Label_TotalSectors->setText(
      QString::fromStdString(Format("%.0n sectors (%s)", double(count), Size_Str(double(count) * 512, 5))));
}

void Tf_creimg2::ActionList1Execute() {
  if (Source) Source->Reset_IOErrorHandler();
}

// AnyListed separates "nothing chosen" from "nothing could be listed"; only the second case
// explains the refused disks.
std::string No_Source_Text(bool AnyListed) {
  if (AnyListed) return "Please select the drive to image in \"Select source drive\", then click \"Start\" again.";
  return "No drive was found that could be imaged.\r\r" +
         Refused_Disks_Text(Refused_Disks(), Runs_As_Root(), "choose \"Create single image file...\" again") +
         "\r\rAn image file needs no imaging here: enter it in a member row of the main window as it is.";
}

void Tf_creimg2::Action_CopyExecute() {
  if (!Source) {
    // Start must never do nothing: say what is missing and what to do about it.
    Message_Dlg(No_Source_Text(Combo_Source->count() > 0), mtInformation, Btn(mbOK));
    return;
  }
  int64_t first = 0, last = 0;
  // The return value is ignored here; only first and last matter for the byte range.
  Source->Get_Window(first, last);
  const int64_t count = last - first + 1;
  const std::string name = ff_cto1->Get_FileName();
  // What the source reads is evidence while the job runs: the check below and the image's own
  // creation and renaming (which replaces an older image's segments) must leave it alone.
  const TEvidenceScope evidence(Source->Storage_Paths(), "the drive being imaged (" + Source->Info_Drive_Letter() + ")");
  // What a stopped run left under the name is settled before the name is checked or asked about.
  if (!Settle_Stopped_Finish(name)) return;
  const bool multi = ff_cto1->Get_Multifile(), compressed = ff_cto1->Get_Compressed();
  // The planned segment size and the expected byte count (count * 512) let the destination check
  // judge the space and the name before anything is written.
  const TImageStreamPlan plan = Plan_Image_Stream(name, multi, compressed, 1);
  const TDestinationCheck check = Check_Image_Destination(name, plan.SegmentSize, count * 512);
  if (!check.Conflict.empty()) {
    LogMessage("Imaging refused: " + check.Conflict);
    Message_Dlg(check.Conflict, mtError, Btn(mbOK));
    return;
  }
  std::error_code ec;
  // The error code swallows failures, so a path that cannot be checked counts as absent and is not
  // asked about.
  if (std::filesystem::exists(name, ec) &&
      Ask_Overwrite(Format("Do you want to overwrite '%s'?", name), check, Btns(mbOK, mbCancel)) != mrOk)
    return;
  // An assigned CopyWindow takes precedence over the shared drive copy window.
  Tf_fcopy& fc = CopyWindow ? *CopyWindow : Drive_Copy_Window();
  TCopyToFileResult res;
  bool ok = false;
  std::string failure;
  // The window stays disabled for the whole copy and is re-enabled before pending messages are
  // processed.
  setEnabled(false);
  try {
    fc.Setup(Source->Info_Drive_Letter_Ex(), name, Format("Sectors %.0n to %.0n", double(first), double(last)),
             count * 512, false);
    fc.Label_FromHd->setText(QString::fromStdString(Source->Info_For_Treeview()));
    fc.DisplayMode = 1;
    fc.Label3->hide();
    const uint8_t engine = compressed ? ff_cto1->Get_CompressionEngine() : 1;
    // The source is read from byte first * 512; the engine argument is 1 when the image is not
    // compressed.
    ok = Source->CopyToFile(name, multi, compressed, first * 512, count * 512, &fc, nullptr, engine, "", &res);
  } catch (const std::exception& e) {
    failure = e.what();
  }
  setEnabled(true);
  Ui().Process_Messages();
  // Pending events are handled before the copy window is removed.
  fc.Remove();
  // The first written file sets the place the next output proposal starts from.
  if (!res.Files.empty()) Remember_Output_Place(res.Files.front());
  // Written bytes are rounded up to whole sectors; for example, 1000 bytes counts as 2 sectors.
  std::string text = Read_Error_Stat(res.UnreadableSectors, Ceil_Div(res.BytesWritten, 512));
  if (ok && res.UnreadableSectors > 0)
    text += Format("\r\n%d unreadable sector(s) were written as zeros (see the log).", res.UnreadableSectors);
  // A run stopped before its image file was created (after completing what an earlier run left
  // under the name, say) has no image to call incomplete.
  if (!ok && res.Files.empty()) text += "\r\nThis run wrote no image file.";
  else if (!ok && (res.Cancelled || res.BytesWritten > 0))
    text += Format("\r\nThe image file is incomplete: it holds %.0n of %.0n bytes.", double(res.BytesWritten),
                   double(count * 512));
  // The "kept" note appears only when a failed run's first file still exists on disk.
  if (!ok && !res.Files.empty() && std::filesystem::exists(res.Files.front(), ec))
    text += Format("\r\nIt is kept as '%s'.", res.Files.front());
  if (res.Signal != 0) {
    // The program is ending and nobody may be there to answer: the end status goes to the log.
    if (!failure.empty()) text += "\r\n" + failure + " (VQ#134)";
    // The log entry carries the same title and text the dialog would have shown, plus the signal's
    // name.
    LogMessage(Imaging_End_Title(ok, res.UnreadableSectors) + ": the program was terminated by a signal (" +
               Signal_Name(res.Signal) + ")\r\n" + text);
    return;
  }
  // The summary comes first; a caught failure follows in its own error dialog.
  Message_Dlg_Title(Imaging_End_Title(ok, res.UnreadableSectors), text, mtInformation, Btn(mbOK));
  if (!failure.empty()) Message_Dlg(failure + " (VQ#134)", mtError, Btn(mbOK));
}

}  // namespace rq
