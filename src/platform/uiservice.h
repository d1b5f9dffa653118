#pragma once
// The one gate through which the program asks or tells the user anything. Logic below the shell
// talks only to this interface; the shell installs the Qt implementation, tests a scripted one.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rq {

// Modal results, compared by number throughout the program.
enum : int {
  mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
  mrClose = 8, mrAll = 12, mrNoToAll = 13, mrYesToAll = 14
};

// Message kinds (one byte).
enum TMsgDlgType : uint8_t { mtWarning = 0, mtError = 1, mtInformation = 2, mtConfirmation = 3, mtCustom = 4 };

// Button kinds; a button set has bit n for kind n.
enum TMsgDlgBtn : uint8_t {
  mbYes = 0, mbNo = 1, mbOK = 2, mbCancel = 3, mbAbort = 4, mbRetry = 5, mbIgnore = 6, mbAll = 7,
  mbNoToAll = 8, mbYesToAll = 9, mbHelp = 10, mbClose = 11
};
using TMsgDlgButtons = uint16_t;
constexpr TMsgDlgButtons Btn(TMsgDlgBtn b) { return static_cast<TMsgDlgButtons>(1u << b); }
template <typename... B>
constexpr TMsgDlgButtons Btns(B... b) { return static_cast<TMsgDlgButtons>((Btn(b) | ...)); }
constexpr bool Has_Btn(TMsgDlgButtons set, TMsgDlgBtn b) { return (set & Btn(b)) != 0; }

// The modal result a button gives (Help gives 0: it does not close the box).
int Button_Modal_Result(TMsgDlgBtn b);

// Common buttons of a task dialog: bit 0 Ok, 1 Yes, 2 No, 3 Cancel, 4 Retry, 5 Close.
using TTaskDlgCommonButtons = uint8_t;
enum : uint8_t { tcbOk = 1, tcbYes = 2, tcbNo = 4, tcbCancel = 8, tcbRetry = 16, tcbClose = 32 };

struct MessageDlgRequest {
  std::string Title;             // empty for a plain message box
  std::string Msg;
  TMsgDlgType DlgType = mtInformation;
  TMsgDlgButtons Buttons = 0;    // shown in the order of the bit numbers
  int32_t HelpCtx = 0;
  TMsgDlgBtn DefaultButton = mbHelp;  // Help = none named
  std::string AllCaption;        // replacement caption of the All button, at most 31 characters
};

struct TaskDlgRequest {
  std::string Caption, Title, Text;
  int IconKind = 4;              // 0 warning, 1 error, 2 information, 3 question, 4 none
  TTaskDlgCommonButtons CommonButtons = 0;
  std::vector<std::string> Captions;   // custom buttons, in order
  std::vector<int> Results;            // one modal result per caption
  std::vector<std::string> Hints;      // may be shorter than Captions
  int DefaultIndex = -1;
  bool AllowCancel = false;
  bool CommandLinks = false;
  uint32_t TimeoutMs = 0;
  std::string TimerText;
  std::string VerificationText;
  bool VerificationChecked = false;    // in: initial state; out: state at close
  std::string FooterText;
  bool EnableHyperlinks = false;
};

struct ErrorStackDlgRequest {
  TMsgDlgButtons Buttons = 0;          // only OK, Ignore, All and Cancel count
  std::string Caption, Title, Text, ExpandedText;
  std::vector<std::string> Stack;
};

struct FileDlgRequest {
  std::string Title;
  std::string Filter;        // "Images (*.img *.imc);;All files (*)"
  std::string InitialPath;   // folder or file
  std::string DefaultExt;
};

enum class TCursor : int { crDefault = 0, crHourGlass = -11, crAppStart = -19 };

class UiService {
 public:
  virtual ~UiService() = default;
  // Each answers a modal result; a box that could not be shown answers mrCancel.
  virtual int Message_Dlg(const MessageDlgRequest& r) = 0;
  virtual int Task_Dlg(TaskDlgRequest& r) = 0;
  virtual int Error_Stack_Dlg(const ErrorStackDlgRequest& r) = 0;
  // File pickers answer the chosen path, or nothing when the user cancelled.
  virtual std::optional<std::string> Open_File_Dlg(const FileDlgRequest& r) = 0;
  virtual std::optional<std::string> Save_File_Dlg(const FileDlgRequest& r) = 0;
  // A picker of existing files that lets several be chosen: the files in the order given, none
  // when cancelled. A service without such a picker answers its single-file picker's choice.
  virtual std::vector<std::string> Open_Files_Dlg(const FileDlgRequest& r) {
    std::optional<std::string> one = Open_File_Dlg(r);
    return one ? std::vector<std::string>{*one} : std::vector<std::string>{};
  }
  virtual std::optional<std::string> Select_Folder_Dlg(const FileDlgRequest& r) = 0;
  virtual void Show_Html_Info(const std::string& caption, const std::string& html, int width, int height) = 0;
  virtual void Beep() = 0;
  virtual void Set_Cursor(TCursor c) = 0;
  virtual TCursor Get_Cursor() const = 0;
  virtual void Set_Status_Text(int panel, const std::string& text) = 0;
  // Lets pending window events run (the long operations' way of staying responsive).
  virtual void Process_Messages() = 0;
};

// The installed service. Without one, a headless service answers every question with Cancel
// (never a destructive default) and writes what it was asked to stderr.
UiService& Ui();
// Installs s (not owned) and answers the previous one; nullptr restores the headless service.
UiService* Set_Ui(UiService* s);

}  // namespace rq
