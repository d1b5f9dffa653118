#pragma once
// The drive survey window: runs the FFT period analysis and the topology retrieval on the
// checked open members and shows their answers side by side, with a log and a status bar. It is
// modeless, created once and kept; its rows are rebuilt from the open members whenever it is
// shown or the members change, so a row never refers to a drive that was closed.
#include <QDialog>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "analysis/u_drivesurvey.h"

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace rq {

class TLowLevelDrive;

// ---- The window's logic, free of widgets ----

// Windows longer than this are refused: the FFT holds the whole window in memory several times.
inline constexpr int64_t kSurveyMaxSampleLength = 16 * 1024 * 1024;

// The settings as typed; numbers that do not convert read as 0.
struct TSurveySettings {
  int64_t FromSector = 0, ToSector = 0, NumIterations = 0, Increment = 0;
  int32_t RandSeed = 0;
  int64_t SampleLength = 0;
};

// The integer of the text, when it is one that fits 32 bits.
std::optional<int32_t> Survey_Int32(const std::string& Text);
// The truncated value of the expression (0 when it does not evaluate or does not fit 64 bits).
int64_t Survey_Sample_Length(const std::string& Text);
// Reads the edits' texts. With a RandSeed of 0 or more the increment is not used and reads -1
// (one window length), which the run accepts.
TSurveySettings Read_Survey_Settings(const std::string& From, const std::string& To, const std::string& RandSeed,
                                     const std::string& NumIterations, const std::string& Increment,
                                     const std::string& SampleLength);
// Why the settings cannot run, or "" when they can: a sample length (FFT only) below 1 or above
// kSurveyMaxSampleLength, an increment of 0 or below -1 for sequential windows, a negative first
// sector, or a last sector before the first.
std::string Survey_Settings_Error(const TSurveySettings& S, bool Fft);
// The row caption "name 1,234 sectors (size)".
std::string Survey_Row_Caption(const TLowLevelDrive& Drive);
// What the "FFT" cell says once the analysis ran on the drive and found no period ("N/A" stays
// for a drive it did not run on).
inline constexpr const char* kSurveyFftNoneFound = "none found";
// The "FFT" cell: "Period/BlockSize(MinIdx/MaxIdx|Jump/Drop)", or kSurveyFftNoneFound.
std::string Survey_Fft_Cell(bool Found, const TFftAnswer& A);
// The "BlockSize/#Drives" cell: block size and period div block size, or "UNKNOWN".
std::string Survey_Topo_Cell(bool Found, int32_t BlockSize, int32_t Period);

// ---- The window ----

class Tf_drivesurvey : public QDialog {
  Q_OBJECT
 public:
  enum Column { colDrives = 0, colTopo = 1, colRaid5 = 2, colFft = 3 };

  explicit Tf_drivesurvey(QWidget* parent = nullptr);
  ~Tf_drivesurvey() override;

  // Rebuilds the rows from the open members, in member order; each starts checked with "N/A".
  void Fill_Drive_List();
  // Appends a line to the log and shows it.
  void Log(const std::string& Text);
  // Logs the title and the name of every checked row's drive.
  void Log_Checked_Drives(const std::string& Title);

  void Button_RunFFTAnalysisClick();
  void Button_RunTopoRetrievalClick();
  // Only beeps: no classification exists.
  void Button_RunRaid5ClassificationClick();
  void Edit_RandSeedChange();
  void Edit_SampleLengthChange();
  // The context menu's entries; the last two act on the current row.
  void Check_All(bool Checked);
  void Check_Only_Current();
  void Change_Topo_Cell();

  bool Is_Running() const { return Running; }
  // During a run Esc (and the close box) only asks the run to stop.
  void reject() override;
  // Asks for a text (title, prompt, prefilled value); nothing when cancelled. A dialog by
  // default; tests replace it.
  std::function<std::optional<std::string>(const std::string&, const std::string&, const std::string&)> InputBox;
  // Runs after each drive of a run (tests use it to act between drives).
  std::function<void()> OnDriveDone;

  QTreeWidget* AdvListView1;
  QLineEdit *Edit_FromSector, *Edit_ToSector, *Edit_RandSeed, *Edit_NumIterations, *Edit_Increment,
      *Edit_SampleLength;
  QLabel* Label_SampleLength;
  QPlainTextEdit* Memo1;
  QStatusBar* StatusBar1;
  QPushButton *Button_Close, *Button_RunFFTAnalysis, *Button_RunTopoRetrieval, *Button_RunRaid5Classification;
  QMenu* PopupMenu1;
  QAction *Action_CheckOnly, *Action_CheckAll, *Action_UncheckAll, *Action_ChangeTopo;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void changeEvent(QEvent* e) override;

 private:
  // One run over the checked rows: the FFT analysis or the topology retrieval.
  void Run_Survey(bool Fft);
  // Runs one analysis on row's drive and fills its cell.
  void Run_Row(QTreeWidgetItem* Row, bool Fft, const TSurveySettings& S);
  // The FFT window for d: S.SampleLength, or clipped (and logged) to what d holds from FromSector.
  int32_t Clipped_Window(TLowLevelDrive& d, const TSurveySettings& S);
  // True (after rebuilding the rows) when the members changed since the rows were made.
  bool Refresh_If_Members_Changed();
  void Set_Running(bool On);
  TLowLevelDrive* Row_Drive(const QTreeWidgetItem* Row) const;

  bool Running = false;
  bool StopRequested = false;
  uint64_t RowsGeneration = 0;  // the members' generation the rows were built from
};

// Creates the window on first use (owned by parent), rebuilds its rows from the open members
// (not while a run goes) and shows it without a modal loop.
void Show_Drive_Survey(QWidget* parent = nullptr);
// The window, or nullptr before the first Show_Drive_Survey.
Tf_drivesurvey* Drive_Survey_Form();

}  // namespace rq
