#pragma once
// The "Create probe" wizard: review the members, choose depth, included sectors and type, pick a
// folder, sample the members (analysis/u_probe.h) and pack the files into "raidprobe.zip". A
// dialog with a page stack: the buttons' states are set by hand, Cancel stays open while work
// runs, and Finish counts down to an automatic finish after a successful sampling.
#include <QDialog>
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/u_probe.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStackedWidget;
class QTimer;

namespace rq {

inline constexpr int kProbeHelpContext = 112;

class Tf_probe : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_probe(QWidget* parent = nullptr);
  ~Tf_probe() override;

  // Shows page i (0 welcome, 1 members, 2 folder, 3 processing) and runs its page handler.
  void Set_Page(int i);
  int Page() const;

  // Page handlers.
  void JvWizardInteriorPage1Page();
  void JvWizardInteriorPage2Page();
  // Runs the sampling; afterwards Back, Finish and Cancel are enabled, and after "Success" the
  // automatic finish starts.
  void JvWizardInteriorPage3Page();
  // Samples the members into the folder (see TProbeRun); a folder that cannot be created is
  // reported and the wizard goes back to the folder page.
  void ProbeCreateFiles();
  // Packs the run's files; after a completed archive removes them, names the files to send and
  // closes with OK. A stopped or failed packing keeps them for another Finish, except when the
  // program is asked to end: then they are deleted.
  void JvWizardInteriorPage3FinishButtonClick();
  // While work runs: asks whether to cancel and stops it; otherwise deletes the samples no archive
  // holds and closes the window.
  void JvWizardInteriorPage3CancelButtonClick();
  // Deletes the last sampling's working files (RunFiles), which no archive holds; Back from the
  // processing page, closing the wizard and the end of Show_Probe do so. Never raises.
  void Discard_Run_Files();
  // True once the program was asked to end (SIGTERM, ...) while work runs: the work stops as on
  // a cancel, nothing is asked, and the log says what stopped (what) and why.
  bool Stopped_By_Signal(const char* what);
  void Timer1Timer();
  void Stop_Auto_Finish();
  void Update_Depth_Label();
  void CB_ProbeTypeChange();
  void JvDirectoryEdit1Change();

  // The list of the page's members and their smallest size; INT64_MAX with none present.
  int64_t MinSectorsPerDrive = 0;
  int64_t NumAvailableDrives = 0;
  bool Running = false;
  std::string RaidInfo;                // head of raidinfo.txt, rebuilt when page 1 is shown
  std::vector<std::string> ZipNames;   // files of the finished archive
  std::vector<std::string> RunFiles;   // every file the last sampling wrote, under its working name
                                       // until the archive holds it
  int AutoZip = 0;                     // seconds left before the automatic finish

  QStackedWidget* Pages;
  QLabel *Label_Title, *Label_Subtitle;
  QLabel* Label_Welcome;
  QLabel* HTMLabel_Members;
  QSlider* JvxSlider1;
  QLabel* Label_Depth;
  QLineEdit* Edit_MinSectors;
  QComboBox* CB_ProbeType;
  QLineEdit* JvDirectoryEdit1;
  QPushButton* Button_Browse;
  QLabel *Label_SpaceAvailable, *Label_SpaceNeeded, *Label_EstUpload, *Label_Note, *Label_Contents;
  QLabel* Label_Progress;
  QProgressBar* AdvProgress1;
  QPushButton *Button_Back, *Button_Next, *Button_Finish, *Button_Cancel, *Button_Help;
  QTimer* Timer1;

 protected:
  void reject() override;

 private:
  std::string Folder() const;
  // What the run would write and upload with the page's depth, members and ranges.
  TProbeEstimate Estimate() const;
  void Set_Buttons(bool back, bool next, bool finish, bool cancel);
  void Process_Events();
};

// Selects the first page and shows the wizard modally (created on first use and kept); answers
// the modal result.
int Show_Probe(QWidget* parent);
// The wizard when it exists (for tests), else nullptr.
Tf_probe* Probe_Window();

}  // namespace rq
