#pragma once
// The general progress window "Progress..." of long operations that run on the user-interface
// thread: a title, a message, a gauge and a running line of random bits that shows the program
// is alive. The operation shows it with Setup, feeds it with ChangeProgress, polls
// Stop_Requested and hides it when done. Stop, the close box and Esc only request a stop; the
// operation decides (usually after Confirm_Cancel) whether to end.
#include <QDialog>
#include <cstdint>
#include <random>
#include <string>

class QFrame;
class QLabel;
class QProgressBar;
class QPushButton;

namespace rq {

class Tf_progre : public QDialog {
  Q_OBJECT
 public:
  explicit Tf_progre(QWidget* parent = nullptr);

  // Clears the stop request, the message and the running line, sets the gauge to 0, takes
  // ATitle as caption, shows the window and updates it.
  void Setup(const std::string& ATitle);
  // Shows AMsg centred and the gauge at Perc (held to 0..100), lets a new random bit enter the
  // running line at the left (the line never grows beyond Rnds characters) and updates.
  void ChangeProgress(const std::string& AMsg, int32_t Perc);
  // True once for each stop request since the last call; clears the request.
  bool Stop_Requested();
  // Brings the window to the front, lets pending events run and repaints; then, while a window
  // of the program is in front, an Esc press (held, or pressed since the last test) is waited
  // out and becomes a stop request. A call made while events run inside it only repaints.
  void Update();

  // The Stop button: requests a stop.
  void BitBtn1Click();

  // The digits of the running line that fit the gauge's width (at least 1).
  int Rnds_Count() const { return Rnds; }

  QFrame* Panel1;
  QLabel* Label_Total;
  QProgressBar* Gauge1;
  QLabel* Label_Animation;
  QPushButton* BitBtn1;

 protected:
  void closeEvent(QCloseEvent* e) override;
  void reject() override;

 private:
  bool StopRequest = false;  // a stop was requested and not yet reported
  int Rnds = 1;              // running-line length, >= 1; set by Setup from the gauge's width
  bool pumping_ = false;     // Update is letting events run
  std::minstd_rand bits_;    // source of the running line's digits
};

}  // namespace rq
