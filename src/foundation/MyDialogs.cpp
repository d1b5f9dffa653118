/*
 * Forwards every box to the installed user-interface service as a filled request, and holds the
 * widget-free decisions the window code applies: button lists and order, the Esc result, captions,
 * escaping of outside text, link checks, clipboard texts and the task-dialog countdown. TCountdown
 * is fed ticks by the dialog and answers what to click or show.
 */
#include "foundation/MyDialogs.h"

#include <cctype>
#include <cstring>

#include "foundation/format.h"
#include "foundation/strutils.h"
#include "foundation/xmlwriter.h"

namespace rq {

int Message_Dlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                TMsgDlgBtn DefaultButton, const std::string& AllCaption) {
  MessageDlgRequest r;
  r.Msg = Msg;
  r.DlgType = DlgType;
  r.Buttons = Buttons;
  r.HelpCtx = HelpCtx;
  r.DefaultButton = DefaultButton;
  r.AllCaption = Utf8_Left(AllCaption, kMaxAllCaption);  // characters, never half of one
  return Ui().Message_Dlg(r);
}

int Message_Dlg_Title(const std::string& Title, const std::string& Msg, TMsgDlgType DlgType,
                      TMsgDlgButtons Buttons, int32_t HelpCtx) {
  MessageDlgRequest r;
  r.Title = Title;
  r.Msg = Msg;
  r.DlgType = DlgType;
  r.Buttons = Buttons;
  r.HelpCtx = HelpCtx;
  // DefaultButton and AllCaption keep the request's defaults here.
  return Ui().Message_Dlg(r);
}

int Task_Dlg(TaskDlgRequest& r) { return Ui().Task_Dlg(r); }

int Error_Stack_Dlg(TMsgDlgButtons Buttons, const std::string& Caption, const std::string& Title,
                    const std::string& Text, const std::string& ExpandedText,
                    const std::vector<std::string>& Stack) {
  ErrorStackDlgRequest r{Buttons, Caption, Title, Text, ExpandedText, Stack};
  return Ui().Error_Stack_Dlg(r);
}

}  // namespace rq

// ---- What the boxes show -------------------------------------------------------------------

namespace rq {

namespace {

constexpr const char* kButtonCaptions[] = {"&Yes", "&No", "OK", "Cancel", "&Abort", "&Retry", "&Ignore",
                                           kStandardAllCaption, "N&o to All", "Yes to &All", "&Help", "&Close"};
constexpr int kButtonKinds = sizeof(kButtonCaptions) / sizeof(kButtonCaptions[0]);

// Every "<br>" (any letter case) replaced by CRLF.
std::string Br_To_CrLf(const std::string& s) {
  // Matches are found in a lower-cased copy but text is copied from s, so its letter case
  // survives: "a<BR>b" gives "a\r\nb".
  std::string out, low = Lower(s);
  size_t i = 0;
  for (size_t p; (p = low.find("<br>", i)) != std::string::npos; i = p + 4) out += s.substr(i, p - i) + "\r\n";
  return out + s.substr(i);
}

}  // namespace

std::string Utf8_Left(const std::string& s, size_t n) {
  size_t chars = 0;
  for (size_t i = 0; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;  // continuation byte
    // Continuation bytes are skipped, so counting stops at the lead byte of character n + 1: "aéb"
    // with n = 2 gives "aé" (3 bytes). A text of n characters or fewer comes back whole.
    if (chars++ == n) return s.substr(0, i);
  }
  return s;
}

std::vector<TDlgButton> Message_Dlg_Buttons(TMsgDlgButtons buttons, TMsgDlgBtn defaultBtn,
                                            const std::string& allCaption) {
  std::vector<TDlgButton> out;
  for (int k = 0; k < kButtonKinds; ++k) {
    // The caption table's index is taken as the button kind, so table order is display order.
    auto kind = static_cast<TMsgDlgBtn>(k);
    if (!Has_Btn(buttons, kind)) continue;
    std::string caption = kButtonCaptions[k];
    if (kind == mbAll && !allCaption.empty()) caption = Utf8_Left(allCaption, kMaxAllCaption);
    // Help is never marked default, so passing mbHelp, or a default outside the set, leaves the
    // box without one.
    out.push_back({caption, Button_Modal_Result(kind), kind == defaultBtn && kind != mbHelp, ""});
  }
  return out;
}

int Message_Escape_Result(TMsgDlgButtons buttons) {
  // Cancel first, then No, then OK; a set with none of them still answers mrCancel.
  for (TMsgDlgBtn b : {mbCancel, mbNo, mbOK})
    if (Has_Btn(buttons, b)) return Button_Modal_Result(b);
  return mrCancel;
}

std::string Message_Dlg_Caption(TMsgDlgType kind) {
  switch (kind) {
    case mtWarning: return "Warning";
    case mtError: return "Error";
    case mtInformation: return "Information";
    case mtConfirmation: return "Confirm";
    default: return "";
  }
}

std::vector<TDlgButton> Task_Dlg_Buttons(const TaskDlgRequest& r) {
  std::vector<TDlgButton> out;
  for (size_t i = 0; i < r.Captions.size(); ++i) {
    // A caption without a result gets mrNone, one without a hint an empty hint; a DefaultIndex
    // outside the captions marks none.
    int result = i < r.Results.size() ? r.Results[i] : mrNone;
    std::string hint = i < r.Hints.size() ? r.Hints[i] : "";
    out.push_back({r.Captions[i], result, static_cast<int>(i) == r.DefaultIndex, hint});
  }
  static constexpr struct { uint8_t Bit; const char* Caption; int Result; } kCommon[] = {
      {tcbOk, "OK", mrOk},           {tcbYes, "&Yes", mrYes},       {tcbNo, "&No", mrNo},
      {tcbCancel, "Cancel", mrCancel}, {tcbRetry, "&Retry", mrRetry}, {tcbClose, "&Close", mrClose}};
  for (const auto& c : kCommon)
    if (r.CommonButtons & c.Bit) out.push_back({c.Caption, c.Result, false, ""});
  return out;
}

std::vector<TDlgButton> Error_Stack_Buttons(TMsgDlgButtons buttons) {
  static constexpr struct { TMsgDlgBtn Kind; const char* Caption; int Result; } kOrder[] = {
      {mbOK, "&Ok", mrOk}, {mbIgnore, "&Ignore", mrIgnore}, {mbAll, "Ignore &All", mrAll}, {mbCancel, "&Cancel", mrCancel}};
  std::vector<TDlgButton> out;
  for (const auto& b : kOrder)
    if (Has_Btn(buttons, b.Kind)) out.push_back({b.Caption, b.Result, false, ""});
  return out;
}

std::string Escape_Tag_Text(const std::string& s) {
  // Tag text is read by the same entity rules as XML, but its rich-text view knows no "&apos;":
  // an apostrophe means nothing in tag text and stays as it is.
  std::string out = Xml_Escape(s);
  // The search restarts from the front each time; the inserted apostrophe cannot recreate the
  // entity, so the loop ends.
  for (size_t p; (p = out.find("&apos;")) != std::string::npos;) out.replace(p, 6, "'");
  return out;
}

// ---- Links ---------------------------------------------------------------------------------

TDlgLink Classify_Link(const std::string& address) {
  std::string low = Lower(address);
  if (low == "copy") return TDlgLink::Copy;
  if (low == "add") return TDlgLink::Add;
  if (low == "more") return TDlgLink::More;
  if (low.compare(0, 4, "url:") == 0) return TDlgLink::Url;
  return TDlgLink::None;
}

// Drops the first four bytes without checking them; four characters or fewer give "".
std::string Link_Url(const std::string& address) { return address.size() > 4 ? address.substr(4) : ""; }

bool Url_Allowed(const std::string& url) {
  std::string low = Lower(url);
  for (const char* scheme : {"http://", "https://", "mailto:"})
    if (low.compare(0, std::strlen(scheme), scheme) == 0 && low.size() > std::strlen(scheme)) return true;
  return false;
}

std::string Dialog_Report_Text(const std::string& caption, const std::string& title, const std::string& text,
                               const std::vector<std::string>* stack) {
  // The caption is taken as it is; only title and text have "<br>" turned into CRLF. A null stack
  // leaves out the Stack section.
  std::string r = "Caption:\r\n" + caption + "\r\nTitle:\r\n" + Br_To_CrLf(title) + "\r\nText:\r\n" +
                  Br_To_CrLf(text) + "\r\n";
  if (stack) {
    r += "Stack:\r\n";
    for (const auto& line : *stack) r += line + "\r\n";
  }
  return r;
}

std::string Clipboard_Added(const std::string& existing, const std::string& addition) {
  return existing + "\r\n" + addition;
}

std::string Stack_Info_Text(const std::vector<std::string>& stack) {
  std::string out;
  for (size_t i = 0; i < stack.size(); ++i) out += (i ? "<br>" : "") + stack[i];
  return out;
}

// ---- Countdown -------------------------------------------------------------------------------

TCountdown::Step TCountdown::On_Tick(uint32_t tickMs, bool navigationKeyDown, bool hasDefault) {
  Step s;
  // Once stopped or never started, a tick changes nothing and clicks nothing.
  if (ms_ == 0) return s;
  if (navigationKeyDown) {
    ms_ = 0;
    // The footer is cleared only when a timer text was showing it.
    if (!text_.empty()) s.Footer = "";
  } else if (tickMs >= ms_) {
    ms_ = 0;
    s.Click = hasDefault;
  } else if (!text_.empty()) {
    // Whole seconds left, rounded down: timeout 10,000 and tick 2,500 show 7.
    s.Footer = Format(text_, static_cast<int64_t>((ms_ - tickMs) / 1000));
  }
  return s;
}

std::string TCountdown::Initial_Footer(const TaskDlgRequest& r) {
  // The blank opens the dialog only when both a timeout and a timer text are set; otherwise the
  // request's own footer text does.
  return r.TimeoutMs > 0 && !r.TimerText.empty() ? " " : r.FooterText;
}

}  // namespace rq
