#pragma once
// The modal boxes of the program: every question or report to the user goes through here and on
// to the installed user-interface service.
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

}  // namespace rq
