#pragma once
#include <QMainWindow>
#include <cstdint>
#include <string>

#include "shell/copyjob.h"
#include "shell/u_copyprogress.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QTabWidget;

namespace rq {

class TLowLevelDrive;

// The program's main window.
class TMainform : public QMainWindow {
  Q_OBJECT
 public:
  explicit TMainform(QWidget* parent = nullptr);

  // ---- Copy (step 5) ----
  // Copies the array to the destination of the active page of PC_Destination, after its
  // questions. A completed copy shows "Ready!" and sets CurrentStep to 6; a cancelled or refused
  // one says so in Label_Sector and leaves the step. Raises what the job, the spare sectors or
  // the release raised, after the stream is closed and the disk flushed.
  void Action_CopyExecute();
  // Enables Action_Copy by Copy_Enabled for the numbers in Edit_NoDrives and Edit_BlockSize (0
  // for an edit that is missing or holds no 32-bit integer).
  void Action_CopyUpdate();
  // Tools "Create XOR VIM": writes the XOR of the named members to a chosen file and may show it
  // in the last empty member row (Create_Xor_Vim). Raises what the writer raises.
  void Action_CreateXORVIMExecute();
  // The copy job the copy window runs (a Proc_Copy_Job); records its end in LastCopy. A refused
  // copy clears Running so that the window closes with Cancel.
  void Do_Copy(QListWidget* LBRaid, QLabel* LabSector, QLabel* LabTime, QLabel* LabDest, QProgressBar* Gauge,
               bool& Running);
  // Adds a disk to the destination box; the box borrows the drive (the drive list owns it).
  void Add_Destination_Disk(const std::string& Text, TLowLevelDrive* Drive);

  std::string ActiveTarget;   // the destination as the copy window shows it
  int32_t CurrentStep = 1;    // 1..6, the workflow step
  TCopyResult LastCopy;       // how the last copy job ended

  // Destination page and copy controls (objectName = member name).
  QTabWidget* PC_Destination;
  QWidget* TS_VirtualImage;
  QWidget* TS_Image;
  QWidget* TS_PhysicalDisk;
  QLineEdit* Edit_DestinationVImage;
  QLineEdit* Edit_DestinationFile;
  QFrame* Panel2;
  QCheckBox* CB_Compressed;
  QCheckBox* CB_Multifile;
  QRadioButton* RB_Fast;
  QRadioButton* RB_Good;
  QRadioButton* RB_Best;
  QComboBox* CB_DestinationDisk;
  QLineEdit* Edit_TargetOffset;
  QLineEdit* Edit_TargetSkip;
  QCheckBox* CB_Verify;
  QCheckBox* CB_Append;
  QLabel* Label_Sector;
  QPushButton* Button_Copy;
  QAction* Action_Copy;
  Tf_copyprogress* f_copyprogress;

 private:
  QWidget* Build_Destination_Panel();
  QWidget* Build_Image_Page();
  QWidget* Build_Disk_Page();
  QWidget* Build_Virtual_Page();
  // The destination choices of each page; False when the copy stops (after telling the user).
  bool Choose_Disk_Destination();
  bool Choose_Image_Destination();
  void Copy_To_Virtual_Image();
  // Runs the prepared copy in the copy window, appends and releases; raises as Action_CopyExecute.
  void Run_Prepared_Copy();
  // Shows how the copy ended: "Ready!" and step 6 for a completed one.
  void Report_Copy_End();
};

}  // namespace rq
