#include "foundation/MyDialogs.h"

namespace rq {

namespace {
constexpr size_t kMaxAllCaption = 31;
}

int Message_Dlg(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int32_t HelpCtx,
                TMsgDlgBtn DefaultButton, const std::string& AllCaption) {
  MessageDlgRequest r;
  r.Msg = Msg;
  r.DlgType = DlgType;
  r.Buttons = Buttons;
  r.HelpCtx = HelpCtx;
  r.DefaultButton = DefaultButton;
  r.AllCaption = AllCaption.substr(0, kMaxAllCaption);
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
