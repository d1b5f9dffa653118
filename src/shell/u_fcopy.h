#pragma once
// The drive copy window "Copying...": the progress of a drive-level copy, from a drive into an
// image file or from an image file onto a drive. It has no modal loop of its own: the operation
// shows it with Setup, feeds it with ChangeProgress, polls Stop_Requested and takes it away with
// Remove. Stop, the close box and Esc only request a stop; the operation decides.
#include <QDialog>
#include <cstdint>
#include <random>
#include <string>

#include "drives/lldrive.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QVBoxLayout;
class QFrame;

namespace rq {

class Tf_fcopy : public QDialog, public TFileCopyProgress {
  Q_OBJECT
 public:
  explicit Tf_fcopy(QWidget* parent = nullptr);

  // With Reverse (a file is written to a drive) the drive's panel moves below the file's and
  // the labels read "To:" and "From:". Clears the stop request, sets DisplayMode to 0, shows
  // the window and updates it.
  void Setup(const std::string& FromHd, const std::string& ToFile, const std::string& FromSecOffset, int64_t ATotal,
             bool Reverse) override;
  // The bar at Perc; "Processed: ..." in bytes (DisplayMode 0) or sectors; the time remaining;
  // a new random bit in the running line; Extra as the read-error line. Then Update.
  void ChangeProgress(int64_t CurByte, int32_t Perc, const std::string& Extra) override;
  // True once for each stop request since the last call; clears the request.
  bool Stop_Requested() override;
  // Lets the window close and hides it.
  void Remove() override;
  // Lets pending events run and repaints; an Esc press while the program is in front becomes a
  // stop request.
  void Update();
  void Button_StopClick() { StopRequest = true; }

  int32_t DisplayMode = 0;  // 0 shows bytes, anything else sectors

  QFrame* Panel_Client;
  QFrame* Panel_From;
  QLabel* Label_From;
  QLabel* Label_FromHd;
  QLabel* Label3;
  QLabel* Label_FromSecOffset;
  QFrame* Panel_To;
  QLabel* Label_To;
  QLabel* Label_ToHd;
  QLabel* Label_ToFile;
  QLabel* Label_Total;
  QLabel* Label_Time;
  QProgressBar* AdvMetroFileProgress;
  QLabel* Label_Animation;
  QLabel* Label_ReadErrors;
  QFrame* Panel_Bottom;
  QPushButton* Button_Stop;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;
  void resizeEvent(QResizeEvent* e) override;

 private:
  bool StopRequest = false;
  bool AllowClose = true;    // False while an operation runs
  int64_t Total = 0;         // the operation's size in bytes
  int Rnds = 1;              // running-line length, >= 1
  int64_t StartMs = 0;       // when Setup ran (monotonic)
  bool pumping_ = false;     // Update is letting events run
  QVBoxLayout* panels_;      // Panel_From and Panel_To in their current order
  std::minstd_rand bits_;
};

// The program's one drive copy window, created on first use and kept.
Tf_fcopy& Drive_Copy_Window();

// Installs the program's overwrite guard for destructive drive operations: the destination
// conflict of the RAID copy (a member of the open array, or the disk holding a member's image)
// and the image files being read.
void Install_Drive_Overwrite_Guard();

}  // namespace rq
