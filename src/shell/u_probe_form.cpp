/*
 * Runs the RAID probe wizard as a modal dialog over four stacked pages: welcome, member review
 * with depth, extra ranges and type, destination folder with space estimates, and processing.
 * Set_Page switches pages and calls that page's setup method; entering page 3 immediately runs
 * ProbeCreateFiles, which samples the members through TProbeRun into RunFiles. Finish packs
 * RunFiles with Zip_Probe_Files. Running is the shared flag that the progress callbacks read and
 * that Cancel or a termination signal clears. Sample files end up removed after a successful
 * archive, and they are also discarded on Back from page 3, before a new sampling, on Cancel when
 * idle, after the dialog's modal loop ends, and in the destructor.
 */
#include "shell/u_probe_form.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSlider>
#include <QStackedWidget>
#include <QStorageInfo>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>
#include <filesystem>
#include <limits>

#include "analysis/process.h"
#include "analysis/raidcontrols.h"
#include "analysis/u_probe.h"
#include "drives/lldrive.h"
#include "foundation/MyDialogs.h"
#include "foundation/Subs.h"
#include "foundation/Subs_ui.h"
#include "foundation/datetime.h"
#include "foundation/errdef.h"
#include "foundation/helpers.h"
#include "foundation/logmsg.h"
#include "platform/termsignal.h"
#include "platform/uiservice.h"
#include "shell/named.h"
#include "shell/outputfolder.h"
#include "shell/onewindow.h"

namespace rq {

namespace {

TOneWindow<Tf_probe> Window;

QString Q(const std::string& s) { return QString::fromStdString(s); }

struct TPageText {
  const char* Title;
  const char* Subtitle;
};
// Indexed by page number, in the order the pages are added to Pages; Set_Page and the page 3 setup
// read it, so the two orders must match.
constexpr TPageText kPages[] = {
    {"Create a RAID Probe", ""},
    {"Review the members of the RAID to probe", "Select a probe depth and type"},
    {"Select a directory", "The probe files will be created in this directory. There must be sufficient disk space. "},
    {"Processing drives", "Please wait while the RAID Probe is being created."},
};

// Shown both on the welcome page and again on the folder page, just before processing starts.
constexpr char kContents[] =
    "The probe holds raw copies of sectors of every member (which may contain parts of your files), "
    "the entropy of each sampled sector, the member names and sizes, and the name of this computer.";

QWidget* Page_Widget(QWidget* parent, const char* name) {
  auto* w = new QWidget(parent);
  w->setObjectName(name);
  return w;
}

}  // namespace

Tf_probe::Tf_probe(QWidget* parent) : QDialog(parent) {
  setObjectName("f_probe");
  setWindowTitle("Create probe");
  setProperty("HelpContext", kProbeHelpContext);
  setModal(true);
  Label_Title = Named(new QLabel(this), "Label_Title");
  QFont f = Label_Title->font();
  f.setBold(true);
  Label_Title->setFont(f);
  Label_Subtitle = Named(new QLabel(this), "Label_Subtitle");
  Label_Subtitle->setWordWrap(true);
  Pages = Named(new QStackedWidget(this), "Pages");

  // Welcome.
  QWidget* p0 = Page_Widget(Pages, "JvWizardWelcomePage1");
  Label_Welcome = Named(new QLabel(p0), "Label_Welcome");
  Label_Welcome->setWordWrap(true);
  Label_Welcome->setText(
      Q(std::string("When the analysis of this program cannot find the parameters of your RAID (for example after "
                    "the message \"This result is not significant\"), a RAID probe can be taken and sent to "
                    "Velmora Software for analysis.\n\nThis wizard guides you through creating the probe. At its "
                    "end you send the file raidprobe.zip to Velmora Software.\n\n") +
        kContents));
  (new QVBoxLayout(p0))->addWidget(Label_Welcome);
  Pages->addWidget(p0);

  // Members, depth, included sectors, type.
  QWidget* p1 = Page_Widget(Pages, "JvWizardInteriorPage1");
  HTMLabel_Members = Named(new QLabel(p1), "HTMLabel_Members");
  // Rich text, because the page 1 setup fills this label with an HTML table of the members.
  HTMLabel_Members->setTextFormat(Qt::RichText);
  auto* scroll = new QScrollArea(p1);
  // The member table scrolls, so a long member list does not push the other controls off the page.
  scroll->setWidget(HTMLabel_Members);
  scroll->setWidgetResizable(true);
  JvxSlider1 = Named(new QSlider(Qt::Horizontal, p1), "JvxSlider1");
  // The slider value is the probe depth as a percentage, used directly by Estimate and the probe
  // settings.
  JvxSlider1->setRange(0, 100);
  Label_Depth = Named(new QLabel(p1), "Label_Depth");
  Edit_MinSectors = Named(new QLineEdit(p1), "Edit_MinSectors");
  CB_ProbeType = Named(new QComboBox(p1), "CB_ProbeType");
  // The item index is what Get_ProbeType receives, both in CB_ProbeTypeChange and in
  // ProbeCreateFiles.
  CB_ProbeType->addItems({"Windows", "Linux"});
  auto* l1 = new QVBoxLayout(p1);
  l1->addWidget(scroll, 1);
  l1->addWidget(new QLabel("Probe depth:", p1));
  l1->addWidget(JvxSlider1);
  l1->addWidget(Label_Depth);
  l1->addWidget(new QLabel("The probe depth is the percentage of sectors that are probed.", p1));
  l1->addWidget(new QLabel("Sectors to include:", p1));
  l1->addWidget(Edit_MinSectors);
  l1->addWidget(new QLabel("These ranges (for example 0-10000) add sectors from each drive to the probe.", p1));
  l1->addWidget(new QLabel("Probe type:", p1));
  l1->addWidget(CB_ProbeType);
  l1->addWidget(new QLabel("Windows is for NTFS formatted RAIDs, Linux for EXT formatted RAIDs.", p1));
  Pages->addWidget(p1);

  // Folder.
  QWidget* p2 = Page_Widget(Pages, "JvWizardInteriorPage2");
  JvDirectoryEdit1 = Named(new QLineEdit(p2), "JvDirectoryEdit1");
  Button_Browse = Named(new QPushButton("...", p2), "Button_Browse");
  Label_SpaceAvailable = Named(new QLabel(p2), "Label_SpaceAvailable");
  Label_SpaceNeeded = Named(new QLabel(p2), "Label_SpaceNeeded");
  Label_EstUpload = Named(new QLabel(p2), "Label_EstUpload");
  Label_Note = Named(new QLabel("Click Next to start processing.", p2), "Label_Note");
  Label_Contents = Named(new QLabel(kContents, p2), "Label_Contents");
  Label_Contents->setWordWrap(true);
  auto* dir = new QHBoxLayout;
  dir->addWidget(JvDirectoryEdit1, 1);
  dir->addWidget(Button_Browse);
  auto* l2 = new QFormLayout(p2);
  l2->addRow("Directory:", dir);
  l2->addRow("Space available:", Label_SpaceAvailable);
  l2->addRow("Space needed:", Label_SpaceNeeded);
  l2->addRow("Est. upload size:", Label_EstUpload);
  l2->addRow(Label_Contents);
  l2->addRow(Label_Note);
  Pages->addWidget(p2);

  // Processing.
  QWidget* p3 = Page_Widget(Pages, "JvWizardInteriorPage3");
  Label_Progress = Named(new QLabel(p3), "Label_Progress");
  AdvProgress1 = Named(new QProgressBar(p3), "AdvProgress1");
  AdvProgress1->setRange(0, 100);
  auto* l3 = new QVBoxLayout(p3);
  l3->addWidget(Label_Progress);
  l3->addWidget(AdvProgress1);
  l3->addStretch(1);
  Pages->addWidget(p3);

  Button_Back = Named(new QPushButton("< &Back", this), "Button_Back");
  Button_Next = Named(new QPushButton("&Next >", this), "Button_Next");
  Button_Finish = Named(new QPushButton("&Finish", this), "Button_Finish");
  Button_Cancel = Named(new QPushButton("Cancel", this), "Button_Cancel");
  Button_Help = Named(new QPushButton("&Help", this), "Button_Help");
  Button_Help->setEnabled(false);  // no help file on this platform
  // No button is auto-default, so pressing Enter in the folder or ranges edit does not trigger
  // Next or Finish.
  for (QPushButton* b : {Button_Back, Button_Next, Button_Finish, Button_Cancel, Button_Help}) b->setAutoDefault(false);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  for (QPushButton* b : {Button_Back, Button_Next, Button_Finish, Button_Cancel, Button_Help}) buttons->addWidget(b);
  auto* col = new QVBoxLayout(this);
  col->addWidget(Label_Title);
  col->addWidget(Label_Subtitle);
  col->addWidget(Pages, 1);
  col->addLayout(buttons);
  resize(560, 460);

  // One tick per second drives the auto-finish countdown in Timer1Timer.
  Timer1 = new QTimer(this);
  Timer1->setObjectName("Timer1");
  Timer1->setInterval(1000);
  connect(Timer1, &QTimer::timeout, this, [this] { Timer1Timer(); });
  // The depth label and its upload estimate follow both the slider and the typed ranges.
  connect(JvxSlider1, &QSlider::valueChanged, this, [this] { Update_Depth_Label(); });
  connect(Edit_MinSectors, &QLineEdit::textChanged, this, [this] { Update_Depth_Label(); });
  connect(CB_ProbeType, &QComboBox::currentIndexChanged, this, [this] { CB_ProbeTypeChange(); });
  connect(JvDirectoryEdit1, &QLineEdit::textChanged, this, [this] { JvDirectoryEdit1Change(); });
  connect(Button_Browse, &QPushButton::clicked, this, [this] {
    FileDlgRequest r;
    r.Title = "Pick a folder for the RAID Probe files:";
    r.InitialPath = Folder();
    if (auto dir = Ui().Select_Folder_Dlg(r)) JvDirectoryEdit1->setText(Q(*dir));
  });
  // Set_Page ignores an index past 3, and Next is hidden on page 3 anyway.
  connect(Button_Next, &QPushButton::clicked, this, [this] { Set_Page(Page() + 1); });
  connect(Button_Back, &QPushButton::clicked, this, [this] {
    // The countdown is stopped first, so the timer cannot start zipping after the user has left
    // page 3.
    Stop_Auto_Finish();
    if (Page() == 3) Discard_Run_Files();  // a new sampling writes its own
    Set_Page(Page() - 1);
  });
  connect(Button_Finish, &QPushButton::clicked, this, [this] { JvWizardInteriorPage3FinishButtonClick(); });
  connect(Button_Cancel, &QPushButton::clicked, this, [this] { JvWizardInteriorPage3CancelButtonClick(); });
}

// Samples that are still loose when the dialog is destroyed do not outlive it.
Tf_probe::~Tf_probe() { Discard_Run_Files(); }

int Tf_probe::Page() const { return Pages->currentIndex(); }

std::string Tf_probe::Folder() const { return JvDirectoryEdit1->text().trimmed().toStdString(); }

void Tf_probe::Set_Buttons(bool back, bool next, bool finish, bool cancel) {
  Button_Back->setEnabled(back);
  Button_Next->setEnabled(next);
  Button_Finish->setEnabled(finish);
  Button_Cancel->setEnabled(cancel);
}

// Used from the progress callbacks, so Cancel clicks and repaints are handled while sampling or
// zipping runs.
void Tf_probe::Process_Events() { Ui().Process_Messages(); }

// Indexes outside 0..3 are ignored. Page 0 sets its buttons here; the other pages set theirs in
// their own setup method. Finish replaces Next only on page 3.
void Tf_probe::Set_Page(int i) {
  if (i < 0 || i > 3) return;
  Pages->setCurrentIndex(i);
  Label_Title->setText(kPages[i].Title);
  Label_Subtitle->setText(kPages[i].Subtitle);
  Button_Next->setVisible(i < 3);
  Button_Finish->setVisible(i == 3);
  if (i == 0) Set_Buttons(false, true, false, true);
  if (i == 1) JvWizardInteriorPage1Page();
  if (i == 2) JvWizardInteriorPage2Page();
  if (i == 3) JvWizardInteriorPage3Page();
}

// Rebuilt on every entry. MinSectorsPerDrive becomes the smallest member size and stays INT64_MAX
// when there are no members, which is why Estimate and Update_Depth_Label check NumAvailableDrives
// first. RaidInfo records the type, count, members, time and computer name for the probe head.
void Tf_probe::JvWizardInteriorPage1Page() {
  const std::vector<TProbeMember> members = Probe_Members();
  MinSectorsPerDrive = std::numeric_limits<int64_t>::max();
  for (const TProbeMember& m : members) MinSectorsPerDrive = std::min(MinSectorsPerDrive, m.Drive->Total_Sectors());
  NumAvailableDrives = int64_t(members.size());
  TRaidControls* c = Raid_Controls();
  // The type as the main window's list shows it (its controls answer a list's item index).
  const std::string type = CurRaidType == kRaidType5 ? "RAID-5" : "RAID-0 (Striping)";
  // Without RAID controls the count falls back to CurNoDrives.
  const std::string count = c ? c->Get_Text("Edit_NoDrives") : std::to_string(CurNoDrives);
  // The type and the drive names are HTML-escaped before going into the rich-text label.
  std::string html = "<table><tr><td width=100>Type:</td><td>" + Q(type).toHtmlEscaped().toStdString() +
                     "</td></tr><tr><td># of drives:</td><td>" + count + "</td></tr><tr><td>Drives:</td></tr>";
  for (const TProbeMember& m : members)
    html += "<tr><td></td><td>" + QString::fromStdString(m.Drive->Info_Drive_Letter()).toHtmlEscaped().toStdString() +
            "</td><td>" + m.Drive->Info_Sectors() + " sectors</td></tr>";
  HTMLabel_Members->setText(Q(html + "</table>"));
  RaidInfo = Probe_Info_Head(type, count, members, DateTime_To_Str(Now_DateTime()), Computer_Name());
  const int64_t min = members.empty() ? 0 : MinSectorsPerDrive;
  // With no members the depth is 0; otherwise Default_Probe_Depth derives it from the smallest
  // member.
  JvxSlider1->setValue(members.empty() ? 0 : Default_Probe_Depth(min));
  // The type is reset before the ranges are cleared: a switch back to index 0 fires
  // CB_ProbeTypeChange, and the clear that follows leaves the ranges empty either way. Earlier
  // choices on this page are therefore lost on every re-entry.
  CB_ProbeType->setCurrentIndex(0);
  Edit_MinSectors->clear();
  Update_Depth_Label();
  // Next stays disabled with no members, so an empty probe cannot be started.
  Set_Buttons(true, !members.empty(), false, true);
}

// With no members the minimum passed is 0 instead of INT64_MAX.
TProbeEstimate Tf_probe::Estimate() const {
  return Probe_Estimate(JvxSlider1->value(), NumAvailableDrives > 0 ? MinSectorsPerDrive : 0, NumAvailableDrives,
                        Parse_Probe_Ranges(Edit_MinSectors->text().toStdString()));
}

void Tf_probe::Update_Depth_Label() {
  const int64_t depth = JvxSlider1->value();
  const int64_t min = NumAvailableDrives > 0 ? MinSectorsPerDrive : 0;
  const int64_t upload = Estimate().Upload;
  // Shows the depth and the sectors it covers on the smallest member; for example, depth 10 on
  // 2,000,000 sectors gives 200000 sectors before Format_Thousands formats it.
  Label_Depth->setText(Q(std::to_string(depth) + " % (" + Format_Thousands(int64_t(double(min) * double(depth) / 100)) +
                         " sectors), estimated size of file to upload: " + Size_Str(double(upload), 4)));
}

void Tf_probe::CB_ProbeTypeChange() {
  // Choosing Linux fills the ranges with 0-500000, and any other type clears them, which
  // overwrites whatever the user typed.
  Edit_MinSectors->setText(Get_ProbeType(CB_ProbeType->currentIndex()) == pt_Linux ? "0-500000" : "");
}

void Tf_probe::JvDirectoryEdit1Change() {
  // The free space of the drive the folder is on (its nearest existing parent).
  QString path = QDir::cleanPath(QDir(JvDirectoryEdit1->text().trimmed()).absolutePath());
  // Walks up to the nearest existing ancestor, so a folder that is not made yet still shows the
  // free space where it would be created; the loop stops at the root, where path() returns the
  // same string.
  while (!path.isEmpty() && !QFileInfo::exists(path)) {
    const QString up = QFileInfo(path).path();
    if (up == path) break;
    path = up;
  }
  QStorageInfo info(path);
  // An empty edit, or a volume that is not valid or not ready, leaves the label blank.
  if (JvDirectoryEdit1->text().trimmed().isEmpty() || !info.isValid() || !info.isReady()) {
    Label_SpaceAvailable->setText("");
    return;
  }
  const double needed = double(Estimate().Space);
  Label_SpaceAvailable->setText(Q(Size_Str(double(info.bytesAvailable()), 4)));
  // Red when the estimated space needed is not below the available bytes.
  Label_SpaceAvailable->setStyleSheet(needed < double(info.bytesAvailable()) ? "color: black" : "color: red");
}

// The estimates are fixed when the page is entered, from the page 1 choices; the free space is
// refreshed at the same time.
void Tf_probe::JvWizardInteriorPage2Page() {
  const TProbeEstimate estimate = Estimate();
  Label_SpaceNeeded->setText(Q(Size_Str(double(estimate.Space), 4)));
  Label_EstUpload->setText(Q(Size_Str(double(estimate.Upload), 4)));
  Label_Note->setText("Click Next to start processing.");
  JvDirectoryEdit1Change();
  Set_Buttons(true, true, false, true);
}

// Entering the page starts sampling synchronously inside Set_Page, and the UI stays live only
// through Process_Events in the progress callback.
void Tf_probe::JvWizardInteriorPage3Page() {
  AdvProgress1->setValue(0);
  Label_Progress->setText("");
  Label_Subtitle->setText(kPages[3].Subtitle);
  Set_Buttons(false, false, false, true);
  Running = true;
  Label_Note->setText("");
  try {
    ProbeCreateFiles();
  } catch (const std::exception& e) {
    Running = false;
    Handle_Error(e, "Create probe", Btns(mbCancel));
  }
  Running = false;
  if (Page() != 3) return;  // the folder could not be made: back on the folder page
  // Back stays available for a new sampling; Finish is enabled only when the run left files.
  Set_Buttons(true, false, !RunFiles.empty(), true);
  Label_Subtitle->setText("Click Finish to create RAIDPROBE.ZIP");
  // The countdown starts only after a complete run, detected through the label ProbeCreateFiles
  // sets; an interrupted or failed run waits for the user.
  if (Label_Progress->text().compare("Success", Qt::CaseInsensitive) == 0) {
    // With a one-second timer, ticks show Finish (10) down to Finish (1), and the eleventh tick
    // zips, about 11 seconds after this.
    AutoZip = 10;
    Timer1->start();
  }
}

void Tf_probe::ProbeCreateFiles() {
  Discard_Run_Files();  // a sampling left unpacked before is not kept beside the new one
  const std::string folder = Folder();
  std::error_code ec;
  // create_directories reports through ec, and the comma expression makes ec the value tested.
  // is_directory then confirms the path is a folder, also when it already existed. On failure the
  // wizard goes back to page 2, and the page 3 setup notices this through Page() != 3.
  if (folder.empty() || (std::filesystem::create_directories(folder, ec), ec) ||
      !std::filesystem::is_directory(folder, ec)) {
    Running = false;
    Message_Dlg("Could not create directory " + folder, mtError, Btns(mbCancel));
    Set_Page(2);
    return;
  }
  TProbeSettings s;
  s.Folder = folder;
  s.Depth = JvxSlider1->value();
  s.RangesText = Edit_MinSectors->text().toStdString();
  s.Type = Get_ProbeType(CB_ProbeType->currentIndex());
  s.NoDrives = CurNoDrives;
  s.DataDrives = Data_Drive_Count();
  s.Head = RaidInfo;
  // The members are read again here, while the head text comes from the page 1 snapshot.
  TProbeRun run(s, Probe_Members());
  // A scope guard: whether Execute returns or throws, RunFiles receives the files the run
  // produced, so Back, Cancel, the destructor and Show_Probe can discard partial output.
  struct Keep {
    TProbeRun& r;
    std::vector<std::string>& files;
    ~Keep() { files = r.Files(); }
  } keep{run, RunFiles};
  const bool done = run.Execute(
      [this](int32_t pct, const std::string& label) {
        AdvProgress1->setValue(pct);
        Label_Progress->setText(Q(label));
        Process_Events();
      },
      [this] { return Running && !Stopped_By_Signal("Create probe"); });
  if (done) {
    AdvProgress1->setValue(100);
    // This exact label is what the page 3 setup checks before starting the auto-finish countdown.
    Label_Progress->setText("Success");
  }
  // Remembered whenever files were written, also after an interrupted run.
  if (!run.Files().empty()) Remember_Output_Place(folder);
}

void Tf_probe::JvWizardInteriorPage3FinishButtonClick() {
  Stop_Auto_Finish();
  if (RunFiles.empty()) return;
  // The titles and button states are saved, so a failed or cancelled zip can restore the page as
  // it was.
  const QString title = Label_Title->text(), subtitle = Label_Subtitle->text();
  const bool back = Button_Back->isEnabled(), finish = Button_Finish->isEnabled();
  Label_Title->setText("Zipping");
  Label_Subtitle->setText("Please wait...");
  Set_Buttons(false, false, false, true);
  const std::string folder = Folder();
  Label_Progress->setText(Q("Creating " + Probe_Zip_Name(folder) + ". Please wait..."));
  ZipNames.clear();
  Running = true;
  try {
    // The callback answers whether to stop: true once Running has been cleared by Cancel or by a
    // signal. Progress is shown only while the run is still going.
    ZipNames = Zip_Probe_Files(folder, RunFiles, [this](const std::string& file, double pct) {
      if (Running) {
        Label_Progress->setText(Q(file + " (" + std::to_string(int64_t(std::floor(pct))) + "%)"));
        AdvProgress1->setValue(int(pct));
        Process_Events();
      }
      return !Running || Stopped_By_Signal("Create probe archive");
    });
  } catch (const std::exception& e) {
    ZipNames.clear();
    Running = false;
    Handle_Error(e, "Create probe archive", Btns(mbCancel));
  }
  Running = false;
  raise();
  activateWindow();
  // The program ends: the samples no archive holds go with it.
  if (ZipNames.empty() && Termination_Signal() != 0) Discard_Run_Files();
  if (!ZipNames.empty()) {
    // The archive holds them all: the loose samples (raw sectors of someone's disks) go.
    Remove_Packed_Probe_Files(RunFiles);
    std::string text = ZipNames.size() == 1 ? "Please send this file to Velmora Software:"
                                            : "Please send these files to Velmora Software:";
    text += "\r\r";
    for (size_t i = 0; i < ZipNames.size(); ++i) text += (i ? "\r" : "") + ZipNames[i];
    Message_Dlg(text, mtInformation, Btns(mbOK));
    accept();
    return;
  }
  // On failure the page returns to its earlier state with Next kept off, so Finish can be tried
  // again.
  Label_Title->setText(title);
  Label_Subtitle->setText(subtitle);
  Set_Buttons(back, false, finish, true);
}

// Acts once: after it clears Running, later calls answer false, so the label and log line are
// written a single time. Callers still stop because they also test Running.
bool Tf_probe::Stopped_By_Signal(const char* what) {
  const int signal = Termination_Signal();
  if (signal == 0 || !Running) return false;
  // A logout or service stop ends the run as the user's cancel does, asking nothing.
  Running = false;
  Label_Progress->setText("***Interupted***");
  LogMessage(std::string(what) + ": stopped: the program was terminated by a signal (" + Signal_Name(signal) + ")");
  return true;
}

void Tf_probe::Discard_Run_Files() { Discard_Probe_Files(RunFiles); }

// When idle, this discards the samples and closes with reject. During a run it only clears Running
// after confirmation; the running loop sees that through its callback, and the dialog stays open.
// Running is tested again after Confirm_Cancel because the run may have ended while the question
// was shown.
void Tf_probe::JvWizardInteriorPage3CancelButtonClick() {
  Stop_Auto_Finish();
  if (!Running) {
    Discard_Run_Files();
    QDialog::reject();
    return;
  }
  if (Confirm_Cancel("") && Running) {
    Running = false;
    Label_Progress->setText("***Interupted***");
  }
}

// Esc and the window's close button reach reject, so they follow Cancel's rules and do not close
// the dialog during a run.
void Tf_probe::reject() { JvWizardInteriorPage3CancelButtonClick(); }

// Counts down on the Finish caption, then stops the timer before zipping, so another tick cannot
// re-enter Finish.
void Tf_probe::Timer1Timer() {
  if (AutoZip > 0) {
    Button_Finish->setText(Q("&Finish (" + std::to_string(AutoZip) + ")"));
    --AutoZip;
    return;
  }
  Timer1->stop();
  JvWizardInteriorPage3FinishButtonClick();  // closes with OK once the archive is made
}

void Tf_probe::Stop_Auto_Finish() {
  Timer1->stop();
  AutoZip = 0;
  Button_Finish->setText("&Finish");
}

// One dialog is reused, so each show restarts at page 0 with a fresh start folder built from every
// storage path of every member.
int Show_Probe(QWidget* parent) {
  Tf_probe& w = Window.Get(parent);
  // The probe starts where output was last written, never beside the members.
  std::vector<std::string> members;
  for (const TProbeMember& m : Probe_Members())
    for (const std::string& path : m.Drive->Storage_Paths()) members.push_back(path);
  w.JvDirectoryEdit1->setText(Q(Output_Start_Folder(members)));
  w.Set_Page(0);
  // The modal loop runs until accept after a successful archive, or until reject from an idle
  // Cancel.
  const int result = w.exec();
  // However the wizard ended (also when a signal ended the program's event loops), samples that
  // no archive holds do not outlive it.
  if (Probe_Window()) Probe_Window()->Discard_Run_Files();
  return result;
}

Tf_probe* Probe_Window() { return Window.Existing(); }

}  // namespace rq
