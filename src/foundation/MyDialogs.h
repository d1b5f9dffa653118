#pragma once
// The modal boxes of the program: every question or report to the user goes through here and on
// to the installed user-interface service. The widget-free parts of the boxes (which buttons in
// which order, the clipboard report, link handling, the countdown) live here too, so that the
// window code only shows what these routines decide.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/uiservice.h"

namespace rq {

// A message box; AllCaption replaces the caption of the All button (cut to 31 characters).
int Message_Dlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx = 0,
                TMsgDlgBtn DefaultButton = mbHelp, const std::string& AllCaption = "");
// A message box with a title line above the text.
int Message_Dlg_Title(const std::string& Title, const std::string& Msg, TMsgDlgType DlgType,
                      TMsgDlgButtons Buttons, int32_t HelpCtx = 0);
// A task dialog; r.VerificationChecked receives the check box's state when the dialog ran.
int Task_Dlg(TaskDlgRequest& r);
// The error dialog of the central error handler: 1 Ok, 5 Ignore, 12 Ignore All or 2 Cancel.
int Error_Stack_Dlg(TMsgDlgButtons Buttons, const std::string& Caption, const std::string& Title,
                    const std::string& Text, const std::string& ExpandedText,
                    const std::vector<std::string>& Stack);

// ---- What the boxes show -------------------------------------------------------------------

// One button of a box, in the order it is shown.
struct TDlgButton {
  std::string Caption;
  int Result = mrNone;     // the modal result; 0 (Help) does not close the box
  bool Default = false;    // at most one button of a box is the default
  std::string Hint;        // command-link hint; empty for none
};

inline constexpr size_t kMaxAllCaption = 31;
inline constexpr const char* kStandardAllCaption = "&All";

// The first n characters (not bytes) of the UTF-8 text s.
std::string Utf8_Left(const std::string& s, size_t n);
// The buttons of a message box in bit order, the All button captioned with the first 31
// characters of allCaption (the standard "&All" when it is empty); defaultBtn is the default
// unless it is not in the set (callers that name none pass Help).
std::vector<TDlgButton> Message_Dlg_Buttons(TMsgDlgButtons buttons, TMsgDlgBtn defaultBtn,
                                            const std::string& allCaption);
// The result Esc and the close box give in a message box: Cancel's when it has a Cancel button,
// else No's, else OK's, else 2.
int Message_Escape_Result(TMsgDlgButtons buttons);
// The window caption a message box of the kind gets ("Warning", "Error", ...; empty for custom).
std::string Message_Dlg_Caption(TMsgDlgType kind);
// The buttons of a task dialog: the custom ones in order (hint i when Hints has one, default
// exactly at DefaultIndex), then the common ones in the order Ok, Yes, No, Cancel, Retry, Close.
std::vector<TDlgButton> Task_Dlg_Buttons(const TaskDlgRequest& r);
// The buttons of the error dialog: "&Ok" 1, "&Ignore" 5, "Ignore &All" 12, "&Cancel" 2, in that
// order, each only when its bit is in the set; none is the default.
std::vector<TDlgButton> Error_Stack_Buttons(TMsgDlgButtons buttons);

inline constexpr const char* kErrorStackExpander = "Program stack";
inline constexpr const char* kClipboardFooter = "<a href=\"copy\">Copy</a>/<a href=\"add\">Add</a> to Clipboard";

// Escapes &, <, >, " and ' so that a text from outside (a file name, a device string, an exception
// message) shows as itself in tag text and can never become markup or a link.
std::string Escape_Tag_Text(const std::string& s);

// ---- Links ---------------------------------------------------------------------------------

enum class TDlgLink { None, Copy, Add, More, Url };
// What a clicked link address asks for; compared without regard to case; "url:" takes the rest.
TDlgLink Classify_Link(const std::string& address);
// The address of a "url:" link without its prefix (from the fifth character).
std::string Link_Url(const std::string& address);
// True when a url may be opened: only http, https and mailto addresses are (the program runs
// with high privileges; a file or program target from a crafted text must never start).
bool Url_Allowed(const std::string& url);
// The clipboard report of a box: Caption, Title, Text (each "<br>" turned into CRLF) and, with a
// stack, "Stack:" and its lines, every line ended by CRLF.
std::string Dialog_Report_Text(const std::string& caption, const std::string& title, const std::string& text,
                               const std::vector<std::string>* stack);
// What "add" leaves on the clipboard: the text it held, CRLF, then the addition.
std::string Clipboard_Added(const std::string& existing, const std::string& addition);
// The stack as the "more" link shows it: its lines joined by "<br>".
std::string Stack_Info_Text(const std::vector<std::string>& stack);

// ---- Countdown -------------------------------------------------------------------------------

// The countdown of a task dialog that presses its default button when the time runs out.
// Invariant: Remaining_Ms() == 0 exactly when no countdown runs (it never restarts by itself).
class TCountdown {
 public:
  // Starts a countdown of timeoutMs (0 starts none) with a format text holding one %d.
  TCountdown(uint32_t timeoutMs, std::string timerText) : ms_(timeoutMs), text_(std::move(timerText)) {}
  struct Step {
    bool Click = false;                 // press the default button now
    std::optional<std::string> Footer;  // the new footer text, when it changes
  };
  // One timer tick, tickMs after the dialog started. A held navigation key stops the countdown
  // for good; at expiry the default button is pressed when there is one. Raises EConvertError
  // when the timer text does not take one integer.
  Step On_Tick(uint32_t tickMs, bool navigationKeyDown, bool hasDefault);
  uint32_t Remaining_Ms() const { return ms_; }
  // The footer the dialog opens with: a single blank when a timer text will fill it.
  static std::string Initial_Footer(const TaskDlgRequest& r);

 private:
  uint32_t ms_;
  std::string text_;
};

}  // namespace rq
