#pragma once
// The entropy-difference window (expert mode): proposes the block size and the data start of one
// member from the jumps of its entropy curve. It checks its inputs, runs the analysis with a
// progress line and a stop, shows the projection and saves the full report into a new private
// temporary file that the "Details..." link opens in the text viewer.
#include <QDialog>
#include <cstdint>
#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace rq {

// The member position of a drive entry "Drive N: name"; -1 when the entry has no such number.
int32_t Entdiff_Entry_Position(const std::string& Entry);

class Tf_entdiff : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_entdiff(QWidget* parent = nullptr);

  // One entry per present member, with its position; the first is selected.
  void Fill_Drive_List();
  // Shows the selected drive's size and clears the result.
  void CB_DriveChange();
  // Starts the analysis, or asks a running one to stop.
  void Button_StartClick();
  // The result line's link: opens the last report in the text viewer.
  void HTMLabel1LinkClick(const std::string& Link);

  bool Is_Running() const { return Running; }
  // During a run Esc (and the close box) only asks the run to stop.
  void reject() override;
  bool Stop_Requested() const { return StopRequested; }
  const std::string& Details_File() const { return FileNameDetails; }

  QComboBox *CB_Drive, *CB_FromBS, *CB_ToBS;
  QLabel *Label_DriveInfo, *Label_Progress, *HTMLabel1;
  QLineEdit *Edit_FromSector, *Edit_ToSector, *Edit_Threshold;
  QPushButton *Button_Cancel, *Button_Start;

 protected:
  void closeEvent(QCloseEvent* e) override;

 private:
  // Checks the inputs (asking about a last sector past the drive's end); False after showing
  // the error or on Cancel.
  bool Read_Inputs(int32_t& Pos, int32_t& FromBS, int32_t& ToBS, int64_t& F, int64_t& T, double& Factor);
  void Run(int32_t Pos, int32_t FromBS, int32_t ToBS, int64_t F, int64_t T, double Factor);

  bool StopRequested = false;
  bool Running = false;
  std::string FileNameDetails;  // the last report; "" when none could be saved
};

// Creates the window on first use, fills its drive list from the present members and shows it
// modally.
void Show_Entropy_Difference(QWidget* parent = nullptr);
// The window, or nullptr before the first Show_Entropy_Difference.
Tf_entdiff* Entdiff_Form();

}  // namespace rq
