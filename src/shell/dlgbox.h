#pragma once
// The program's one modal box: message boxes, task dialogs and the error dialog are all built
// from it. Buttons stay in the order they are added (the program relies on that order) and each
// answers its modal result by number.
#include <QDialog>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/MyDialogs.h"
#include "platform/uiservice.h"

class QAbstractButton;
class QBoxLayout;
class QCheckBox;
class QLabel;
class QPushButton;
class QToolButton;

namespace rq {

class TDialogBox : public QDialog {
  Q_OBJECT
 public:
  explicit TDialogBox(QWidget* parent = nullptr);

  // Icon kinds: 0 warning, 1 error, 2 information, 3 question; any other shows none.
  void Set_Icon(int iconKind);
  // The title line above the text; hidden when empty. Rich texts are tag text.
  void Set_Title(const std::string& text, bool rich);
  void Set_Text(const std::string& text, bool rich);
  // Adds a button after the ones already there; a command link shows its hint below its caption.
  // A button marked Default is the one Return presses and the one a countdown presses.
  void Add_Button(const TDlgButton& b, bool commandLink);
  // Makes the first button that answers result the one Return presses, without making it the
  // button a countdown presses; nothing when no button answers it.
  void Set_Return_Answer(int result);
  // Shows a verification check box (none when text is empty).
  void Set_Verification(const std::string& text, bool checked);
  void Set_Footer(const std::string& tagText);
  // An expandable area with the given expander caption, collapsed at first (none when text is empty).
  void Set_Expanded(const std::string& caption, const std::string& tagText);
  // Whether links in the title, text, expanded text and footer react to clicks.
  void Set_Links(bool enabled);
  // The help topic its Help button shows (the button leaves the box open).
  void Set_Help_Context(int context) { helpContext_ = context; }
  // With allow, Esc and the close box end the box with escResult; without, they do nothing.
  void Set_Allow_Cancel(bool allow, int escResult = mrCancel);
  // What the "copy", "add" and "more" links report; stack is the caller's and must outlive the box.
  void Set_Report(std::string caption, std::string title, std::string text, const std::vector<std::string>* stack);
  // Starts a countdown that presses the default button after timeoutMs (see TCountdown).
  void Start_Countdown(uint32_t timeoutMs, const std::string& timerText);
  // One countdown tick; the box's timer calls it every 200 ms.
  void Countdown_Tick();
  // Acts on a clicked link address: copy, add, more, or an allowed "url:".
  void Follow_Link(const QString& address);

  const std::vector<QAbstractButton*>& Buttons() const { return buttons_; }
  // The first button with this caption, or nullptr.
  QAbstractButton* Find_Button(const std::string& caption) const;
  std::string Footer_Text() const { return footer_; }
  bool Verification_Checked() const;
  bool Countdown_Running() const { return countdown_.Remaining_Ms() != 0; }

  // Opens an allowed url; tests replace it. Answers whether it was opened.
  static std::function<bool(const std::string& url)>& Url_Opener();

 public slots:
  void reject() override;

 private:
  QLabel* Make_Label(bool rich);
  void Show_Rich(QLabel* l, const std::string& text, bool rich);
  // The width beside a text that the box needs on the screen.
  int Text_Width_Reserve() const;
  void On_Button(int result);

  QLabel* icon_;
  QLabel* title_;
  QLabel* text_;
  QBoxLayout* commandLinks_;
  QToolButton* expander_ = nullptr;
  QLabel* expanded_;
  QCheckBox* verification_;
  QBoxLayout* buttonRow_;
  QLabel* footerLabel_;
  std::vector<QAbstractButton*> buttons_;  // in the order shown; owned by the box
  QAbstractButton* default_ = nullptr;     // the default button, when one was named
  std::string footer_;
  bool links_ = false;
  bool allowCancel_ = true;
  int escResult_ = mrCancel;
  int helpContext_ = 0;
  std::string repCaption_, repTitle_, repText_;
  const std::vector<std::string>* stack_ = nullptr;  // not owned
  TCountdown countdown_{0, ""};
  int64_t countdownStart_ = 0;
  QTimer timer_;
};

// The boxes of the user-interface service, built but not yet shown.
std::unique_ptr<TDialogBox> Create_Message_Box(const MessageDlgRequest& r, QWidget* parent = nullptr);
std::unique_ptr<TDialogBox> Create_Task_Box(const TaskDlgRequest& r, QWidget* parent = nullptr);
// The error dialog; r must outlive the box (its stack is reported by the links).
std::unique_ptr<TDialogBox> Create_Error_Box(const ErrorStackDlgRequest& r, QWidget* parent = nullptr);

}  // namespace rq
