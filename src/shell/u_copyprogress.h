#pragma once
// The copy window "Copying RAID": runs a copy job inside its own modal loop, shows its progress
// and lets the user cancel it.
#include <QDialog>
#include <exception>
#include <functional>

class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace rq {

// A copy job: the members' list, the sector, time and destination labels, the gauge (any may be
// nullptr and is then not updated) and the flag that stays True until the user cancels.
using Proc_Copy_Job = std::function<void(QListWidget* LBRaid, QLabel* LabSector, QLabel* LabTime,
                                         QLabel* LabDest, QProgressBar* Gauge, bool& Running)>;

class Tf_copyprogress : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_copyprogress(QWidget* parent = nullptr);

  // Remembers the job to run when the window is next shown (replacing the one stored).
  void Prepare_Job(Proc_Copy_Job job);
  // Shows the window modally; the job starts once the modal loop runs. Answers mrOk when the
  // job ran to its end, mrCancel otherwise (cancelled, refused, or failed).
  int Show_Modal();
  // What the job raised during the last Show_Modal (nullptr when nothing); the caller rethrows
  // it once the destination is released, so no exception crosses the event loop.
  std::exception_ptr Failure() const { return failure_; }
  bool Is_Running() const { return job_active_; }

  // The Cancel button (and Esc, and every close of the main window during a copy): asks
  // Confirm_Cancel and on Yes lets the job stop at its next sector. Asks nothing while its
  // question is already open or the running job was already told to stop. The window stays open
  // until the job returns.
  void BitBtn1Click();
  // True while the window is shown or its job runs: the copy is in hand.
  bool Holds_Copy() const { return job_active_ || isVisible(); }

  QListWidget* LB_Raid;
  QLabel* Label_Dest;
  QLabel* Label_Sector;
  QLabel* Label_Time;
  QProgressBar* Gauge1;
  QPushButton* Button1;

 protected:
  void showEvent(QShowEvent* e) override;
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  // Runs the stored job when the call posted for show number serial arrives.
  void ApplicationEvents1Message(uint64_t serial);

  Proc_Copy_Job Job;
  bool Running = false;            // True from the job's start until the user cancels
  bool job_active_ = false;        // the job is inside its call
  uint64_t show_serial_ = 0;       // counts shows; a posted call of an earlier show is ignored
  bool ran_this_show_ = false;     // the job of the current show has started
  std::exception_ptr failure_;     // what the last job raised
  bool asking_ = false;            // the cancel question is open
};

}  // namespace rq
