#pragma once
#include <QMainWindow>
#include <cstdint>
#include <functional>
#include <string>

#include <QStringList>
#include <memory>
#include <utility>
#include <vector>

#include "analysis/raidcontrols.h"
#include "foundation/appsubs.h"
#include "foundation/datetime.h"
#include "shell/blockedclose.h"
#include "shell/copyjob.h"
#include "shell/onewindow.h"
#include "shell/siblings.h"
#include "shell/u_copyprogress.h"

class QAction;
class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QGridLayout;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTabWidget;
class QTimer;
class QToolButton;

namespace rq {

class TLowLevelDrive;
class TDriveList;
class Tf_raidcalc;
struct TToolRow;

// The application's exception hook: runs work; an exception that escapes it goes to the central
// error handler with "APPEXC:" and Cancel alone unless the handler already reported that very
// exception on its way (Error_Already_Handled), and Error_Handler_Entered is lowered in every
// case. Raises nothing.
void Run_Guarded(const std::function<void()>& work);

// Runs Work with CurRaidStart 0 and puts the start back afterwards, also when Work raises.
void Run_From_Sector_Zero(const std::function<void()>& Work);

// The program's main window. Construction builds the controls only; FormCreate (run once by the
// program after construction) reads the settings, starts the log and binds the RAID model.
class TMainform : public QMainWindow, public TRaidControls {
  Q_OBJECT
 public:
  explicit TMainform(QWidget* parent = nullptr);
  ~TMainform() override;

  // ---- Creation, settings and shutdown ----
  // Starts the run log, installs the window as the model's controls, reads the settings (the
  // numbers are shown and stored at once), fills the member menu and the destination disks and
  // starts the action-update pass. Raises EFCreateError when no log file can be created.
  void FormCreate();
  // Runs Edit_NoDrivesChange so that the rows match the member count (the window must be the
  // model's controls).
  void FormShow();
  // Leaves the edit in hand (so it is validated and stored), clears the entropy caches, closes
  // the members, unbinds the model and stops the update pass; also run by the destructor.
  // Raises what closing raises.
  void FormDestroy();
  // Closing the window: the edit in hand is left, so its exit event validates and stores it.
  void FormClose();
  // Sizes the window to 1000 x 720, or less where that and its frame would not fit Available
  // (never below the minimum size, at which every control stays readable).
  void Fit_To_Screen(const QRect& Available);
  // The idle pass: the log-message count in panel 1, the memory text in panel 0 (at most one
  // failed attempt a second; a failure is swallowed).
  void ApplicationEvents1Idle();
  // The memory text of the idle pass (Memory_Status_Str; tests put their own here).
  std::function<std::string()> Memory_Text;
  // The text of status panel Index ("" while it does not exist).
  std::string Status_Panel_Text(int Index) const;

  // ---- Edits, lists and check boxes ----
  // The exit event of every edit: validates and stores it (see main_settings.cpp). Never blocks.
  void Edit_Validator(QLineEdit* Sender);
  void Edit_NoDrivesChange();
  void Edit_BlockSizeChange();
  void Edit_RaidStartChange();
  // The destination disk's offset and skip follow their edits (trimmed; 0 when not a number).
  void Edit_TargetOffsetChange();
  void Edit_TargetSkipChange();
  void CB_ParityRotationChange();
  void CB_RaidTypeChange();
  // Exit event of both lists: stores the list's index in decimal under its name.
  void CB_ParityRotationExit(QComboBox* Sender);
  // Stores the box's state as "Y"/"N" under its name.
  void CB_CompressedClick(QCheckBox* Sender);
  void PC_DestinationChange();
  void CB_DestinationDiskChange();
  // The save dialogs of the image and virtual-image names; answer whether confirmed.
  bool Target_File_Dialog();
  bool Target_Virtual_Dialog();

  // ---- Member rows and their menu ----
  // Opens the member menu for the row whose number ends the button's name.
  void SpeedButton_Drive1Click(QWidget* Sender);
  // Fills the menu from the disks attached now (Load_Member_Lines): disks, a separator, "Select
  // file (Image)". On its first opening in a run, warns when the machine's first disk (HD128:)
  // is not among the drives.
  void PopupMenu1Popup();
  static inline bool Admin_Warning_Shown = false;  // the warning is shown at most once a run
  // A menu pick for the edit PopupComponent: a disk's descriptor or image files from the dialog.
  void PopUpMenu1ClickExecute(QAction* Sender);
  // Puts Files into the rows from Row on (at most up to row 16); answers how many went in.
  int Fill_Member_Rows(int Row, const std::vector<std::string>& Files);
  // Adds a line of the member menu: a disk's descriptor and the identity of its disk (both
  // empty for the file line, which stays last).
  void Add_Visual_Line(const std::string& Text, const std::string& Desc, const std::string& Identity);
  // Makes VisualDList anew from the disks attached now; each disk is opened for its line and
  // closed again.
  void Load_Member_Lines();

  // ---- Workflow ----
  void Update_Step_Labels(int32_t Step);
  // The update pass of all actions: the step, the destination options, the enabling.
  void ActionList1Update();
  void Action_OpenDrivesExecute();
  void Action_CloseDrivesExecute();
  // Analyze: asks before analysing more than 11 members (not in expert mode), then runs the
  // parameter wizard; OK moves to step 5, Cancel leaves the controls as they were.
  void Action_AnalyzeExecute();

  // ---- TRaidControls ----
  std::string Get_Text(const std::string& Control) const override;
  void Set_Text(const std::string& Control, const std::string& Text) override;
  void Set_Modified(const std::string& Control, bool Modified) override;
  void Set_Enabled(const std::string& Control, bool Enabled) override;
  void Set_Visible(const std::string& Control, bool Visible) override;
  void Set_Read_Only(const std::string& Control, bool ReadOnly) override;
  void Set_Back_Color(const std::string& Control, TControlColor Color) override;
  void Set_Font_Color(const std::string& Control, TControlColor Color) override;
  int Get_Height(const std::string& Control) const override;
  void Set_Height(const std::string& Control, int Height) override;
  // The control of that component name (letter case ignored), or nullptr.
  QWidget* Control(const std::string& Name) const;

  // ---- Copy (step 5) ----
  // Copies the array to the destination of the active page of PC_Destination, after its
  // questions. A completed copy shows "Ready!" and sets CurrentStep to 6; a cancelled or refused
  // one says so in Label_Sector and leaves the step. Raises what the job, the spare sectors or
  // the release raised, after the stream is closed and the disk flushed.
  void Action_CopyExecute();
  // Enables Action_Copy by Copy_Enabled for the numbers in Edit_NoDrives and Edit_BlockSize (0
  // for an edit that is missing or holds no 32-bit integer).
  void Action_CopyUpdate();
  // ---- File-system evidence tools (main_fstools.cpp) ----
  // Adds the file-system evidence actions to the Tools menu; each is enabled while a member is open.
  void Build_FsEvidence_Actions();
  void Action_Mft2ImcExecute();
  void Action_Fst2TxtExecute();
  void Action_Tcl2TxcExecute();
  void Action_ShowChecksumExecute();
  // The text Action_ShowChecksumExecute shows.
  static std::string Checksum_Text();
  // Tools "Create XOR VIM": writes the XOR of the named members to a chosen file and may show it
  // in the last empty member row (Create_Xor_Vim). Raises what the writer raises.
  void Action_CreateXORVIMExecute();
  // ---- Menus (main_tools.cpp) ----
  // Creates "Exit", the Tools menu (Tools_Menu) with every tool's entry in order, and "Help";
  // starts watching the keys for the expert code.
  void Build_Tools_Menu();
  // Enables each tool by its rule (always, a member open, the expert mode); a tool without a
  // window in this build stays disabled.
  void Update_Tools_Actions();
  // Switches the expert mode on for the rest of the run and shows the hidden tools; harmless
  // when repeated.
  void Expert_Mode_On();
  // Tools "View Log": closes the log (the next entry reopens it) and shows it in the viewer.
  void Action_ViewLogExecute();
  // Tools "Call Sectorium" (Ctrl+D): the NTFS viewer on the text of the focused edit.
  void Action_CallSectoriumExecute();
  // Tools "RAID Calculator": shows the calculator without a modal loop.
  void Action_RaidCalcExecute();
  // The calculator window, made once (at start-up by the program) and kept.
  Tf_raidcalc* Raid_Calc_Window();
  // Help "Content": the help topic of the focused control or its nearest parent with one.
  void Action_HelpExecute();
  // Help "About...": the about box, freed after use.
  void Action_AboutExecute();
  // "Exit": closes the main window, which ends the run (closeEvent).
  void Exit1Click();
  // Runs the parity test with CurRaidStart 0 and puts the start back afterwards, also on a raise.
  void Action_XORTestExecute();
  // Tools "Create RAID probe...": the probe wizard, while a member is open.
  void Action_CreateProbeExecute();
  void Action_AdvXorTestExecute();
  void Action_EntropyTestExecute();
  void Action_MiniatureExecute();
  // "Entropy Difference..." (expert mode only) and "Drive Survey...": both need an open member.
  void Action_EntropyDifferenceExecute();
  void Action_DriveSurveyExecute();

  // Tools "Create single image file...": the single-drive imaging window over the drive list,
  // freed after each use.
  void Action_CreateImageExecute();
  // The window's Tools menu, created on first use; its entries are added by Build_Tools_Menu.
  QMenu* Tools_Menu();
  // The copy job the copy window runs (a Proc_Copy_Job); records its end in LastCopy. A refused
  // copy clears Running so that the window closes with Cancel.
  void Do_Copy(QListWidget* LBRaid, QLabel* LabSector, QLabel* LabTime, QLabel* LabDest, QProgressBar* Gauge,
               bool& Running);
  // Adds a disk to the destination box; the box borrows the drive (the drive list owns it).
  void Add_Destination_Disk(const std::string& Text, TLowLevelDrive* Drive);
  // A line of the destination box for the disk of descriptor Desc, whose identity was Identity.
  void Add_Destination_Disk(const std::string& Text, const std::string& Desc, const std::string& Identity);

  // ---- View (step 6, main_view.cpp) ----
  // The destination of the active page of PC_Destination, as the open options offer it.
  TDestination Current_Destination() const;
  // Rebuilds the caption and the links of the View step when the destination changed since the
  // last build (LastDestination*); runs on every update pass.
  void Update_Open_Options();
  // A click on a link of HTMLabel_OpenOptions: starts that program on the remembered destination.
  void HTMLabel_OpenOptionsAnchorClick(const std::string& Anchor);
  // A disabled button says why in its tooltip, and the Analyze step's guide says it too.
  void Explain_Disabled_Controls();

  int32_t CurrentStep = 1;    // 1..6, the workflow step; 1 whenever no member is open
  TCopyResult LastCopy;       // how the last copy job ended
  std::string LogFileName;    // this run's log; "" before FormCreate
  bool DrivesChanged = false; // a member name changed by the user since the last Open
  TDestinationType LastDestinationType = dt_None;
  std::string LastDestinationName;
  int64_t LastDestinationOffset = 0;
  int64_t LastDestinationSkip = 0;
  TDateTime LastStatusLineUpdate = 0;
  std::string LastMMInfo;

  // The window manager asked to close this window while a modal window blocks it: during a copy
  // the copy window's close box answers (it asks whether to cancel the copy); otherwise the
  // blocking window comes to the front, so the user sees what holds the program.
  void Close_While_Blocked();

 private:
  // ---- The window's own controls and state ----
  // Every control carries its member name as objectName: tests and tools reach one by that name
  // (Named_Child), the model binds to them through TRaidControls; none is reached as a member.
  std::string ActiveTarget;  // the destination as the copy window shows it
  std::string KeptImage;     // the working name of the image the last copy left incomplete; "" if none
  // A line of the member menu: its text, and for a disk its descriptor ("HD130:") and the
  // identity the disk had when the line was made.
  struct TDiskLine {
    std::string Text, Desc, Identity;
  };
  // The member menu's lines in order; the last line is "Select file (Image)" without a disk.
  std::vector<TDiskLine> VisualDList;
  QLineEdit* PopupComponent = nullptr;  // the edit the member menu was opened for
  // The disk a copy onto a disk writes, opened when the copy is chosen (the destination box
  // lists disks by descriptor and identity, holding none open).
  std::unique_ptr<TLowLevelDrive> DestinationDisk;
  TOpenOptions OpenOptions;  // the View step's caption and links, for LastDestination*

  // Steps 1 to 4 and 6.
  QLabel* Label_Step[7] = {};  // [1..6]
  QComboBox* CB_RaidType;
  QLineEdit* Edit_NoDrives;
  QWidget* GridPanel_Client_Top2;
  QScrollArea* ScrollBox_Drives;
  QWidget* GridPanel_Drives;
  QLineEdit* Edit_Drive[17] = {};        // [1..16]
  QToolButton* SpeedButton_Drive[17] = {};
  QLabel* Label_Size[17] = {};
  QMenu* PopupMenu1;
  QPushButton* Button_Open;
  QPushButton* Button_Close;
  QPushButton* Button_Analyze;
  QAction* Action_Analyze;
  QLabel* Label_TotalSectors;
  QLineEdit* Edit_RaidStart;
  QLabel* Label_ParityRotation;
  QComboBox* CB_ParityRotation;
  QLineEdit* Edit_BlockSize;
  QLabel* Label_BlockSize;
  QAction* Action_OpenDrives;
  QAction* Action_CloseDrives;
  QLabel* Label_OpenOptions = nullptr;
  QLabel* HTMLabel_OpenOptions = nullptr;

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
  QLabel* Label_CopyReason;  // why Copy is disabled; empty while it is enabled
  QPushButton* Button_Copy;
  QAction* Action_Copy;
  Tf_copyprogress* f_copyprogress;

  // The menus' actions (main_tools.cpp builds the Tools menu from its table of them).
  static const std::vector<TToolRow>& Tool_Rows();
  QAction* Exit1 = nullptr;
  QAction* Action_CreateProbe = nullptr;
  QAction* Action_XORTest = nullptr;
  QAction* Action_AdvXorTest = nullptr;
  QAction* Action_EntropyTest = nullptr;
  QAction* Action_EntropyDifference = nullptr;  // expert mode only
  QAction* Action_CreateImage = nullptr;
  QAction* Action_CreateXORVIM = nullptr;
  QAction* Action_ViewLog = nullptr;
  QAction* Action_Scripting = nullptr;  // does nothing; shown in the expert mode
  // Expert conversions of probe files (hidden): "Mft to Imc...", "Fst to Txt...", "Tcl to Txc...".
  // Each converts the chosen files beside themselves; a cancelled picker does nothing at all.
  QAction* Action_Mft2Imc = nullptr;
  QAction* Action_Fst2Txt = nullptr;
  QAction* Action_Tcl2Txc = nullptr;
  QAction* Action_CallSectorium = nullptr;
  // "Show Checksums": the checksum line of every open member in one message.
  QAction* Action_ShowChecksum = nullptr;
  // The MFT report and the file-system report.
  QAction* Action_MftReport = nullptr;
  QAction* Action_MftReport2 = nullptr;
  // "Super Sparse Report...": stored invisible; executing it opens the superblock report.
  QAction* Action_SuperSparse = nullptr;
  QAction* Action_DriveSurvey = nullptr;
  QAction* Action_Miniature = nullptr;
  QAction* Action_RaidCalc = nullptr;
  QAction* Action_Help = nullptr;
  QAction* Action_About = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;

 private:
  QMenu* Build_Entropy_Menu(QMenu* parent);
  QObject* ExpertKeys_ = nullptr;       // the key filter watching for the expert code
  std::unique_ptr<TBlockedCloseWatch> CloseWatch_;
  TOneWindow<Tf_raidcalc> RaidCalc;     // see Raid_Calc_Window
  QWidget* Build_Step_Panels();
  QWidget* Build_Define_Panel();
  QWidget* Build_List_Panel();
  void Build_Member_Rows();
  QWidget* Build_Open_Panel();
  QWidget* Build_Analyze_Panel();
  QWidget* Build_View_Panel();
  void Connect_Events();
  void Read_Raid_Settings();
  void Read_Member_Names();
  void Load_Disks();
  void Read_Destination_Settings();
  void Validate_Destination_File();
  void Validate_Destination_VImage();
  void Update_Destination_Options();
  void Show_Total_Sectors();
  void Pick_Image_Files(QLineEdit* Edit);
  bool Bound() const;  // the window is the model's controls
  QTimer* UpdateTimer = nullptr;
  bool Destroyed = false;
  int ParamsWatch = 0;  // the ticket of this window's watch of the RAID parameters (0: none)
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
  // Shows how the copy ended (Copy_End_Status); step 6 for a completed one.
  void Report_Copy_End();
  // Copy_Blocked_Reason for the edits of the main window and the active destination page, with
  // the member count and block size of the edits, or of the RAID model when FromModel is set.
  std::string Copy_Disabled_Reason(bool FromModel) const;
  // Says (in the log, and in a message unless a signal ended the copy) that the image that did
  // not complete is kept under its working names, and remembers the first in KeptImage for the
  // end status.
  void Keep_Incomplete_Image(const std::vector<std::string>& Files);
};

}  // namespace rq
