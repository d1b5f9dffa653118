// The central error handler: logs every failure, keeps the user's "ignore for the rest of the
// run" choices, stays silent for a cancel, and otherwise shows the error dialog with the stack.
#include <typeinfo>

#include "foundation/MyDialogs.h"
#include "foundation/errdef.h"
#include "foundation/helpers.h"
#include "foundation/logmsg.h"

namespace rq {

bool Error_Handler_Entered = false;

namespace {
// The exception being handled when Handle_Error last ran, when that was the one it reported.
// Holding it keeps the object alive, so no later exception can take over its address.
std::exception_ptr Handled_Exception;

std::exception_ptr Current_If(const std::exception& e) {
  std::exception_ptr p = std::current_exception();
  if (!p) return nullptr;
  try {
    std::rethrow_exception(p);
  } catch (const std::exception& x) {
    if (&x == &e) return p;
  } catch (...) {
  }
  return nullptr;
}

constexpr size_t kShownStackLines = 8;

std::string Message_Of(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->Message();
  return e.what();
}

// The error-number detail, only for exactly EOSError and EInOutError (not their descendants,
// whose messages already say what went wrong).
std::string Detail_Of(const std::exception& e) {
  if (typeid(e) == typeid(EOSError)) return Format("Win32 Error: %x", static_cast<const EOSError&>(e).ErrorCode());
  if (typeid(e) == typeid(EInOutError)) return Dos_Error_Text(static_cast<const EInOutError&>(e).ErrorCode());
  return "";
}

// Our exceptions carry the stack where they were raised; for others the handler's own stack
// shows at least where the error was caught.
std::vector<std::string> Stack_Of(const std::exception& e) {
  if (auto* own = dynamic_cast<const Exception*>(&e)) return own->Stack();
  return Exception("").Stack();
}

const char* Action_Text(int result) {
  if (result == mrAll) return "IgnoreAll";
  if (result == mrIgnore) return "Ignore";
  return "Cancel";
}

// Shows the error dialog; answers mrOk, mrIgnore, mrAll or mrCancel (also for a closed box).
int Ask_User(const std::string& Info, TMsgDlgButtons Buttons, int32_t n,
             const std::string& description, const std::string& message, const std::string& detail,
             const std::vector<std::string>& stack) {
  Ui().Beep();
  std::string text = Escape_Tag_Text(message);
  if (!detail.empty()) text += "\r\n" + Escape_Tag_Text(detail);
  // Without a tag "Ignore All" could never match a later error: don't offer a button that lies.
  if (n == 0) Buttons = static_cast<TMsgDlgButtons>(Buttons & ~Btn(mbAll));
  int result = Error_Stack_Dlg(Buttons, description, Info, text, Error_Stack_Text(stack, true), stack);
  if (result != mrOk && result != mrIgnore && result != mrAll) result = mrCancel;
  return result;
}
}  // namespace


std::string Error_Stack_Text(const std::vector<std::string>& lines, bool escape) {
  std::string out;
  for (size_t i = 0; i < lines.size() && i < kShownStackLines; ++i)
    out += (escape ? Escape_Tag_Text(lines[i]) : lines[i]) + "\r\n";
  if (lines.size() > kShownStackLines)
    out += "<a href=\"more\">" + std::to_string(lines.size() - kShownStackLines) + " more...</a>";
  return out;
}

int Handle_Error(const std::exception& e, const std::string& Info, TMsgDlgButtons Buttons) {
  const std::string description = Exception_Description(Exception_Class_Name(e));
  const std::string message = Message_Of(e);
  const int32_t n = Error_Tag_Number(Info);
  LogMessage("---Error handler entered at " + DateTime_To_Str(Now_DateTime()) + "---");
  LogMessage("VQ#" + std::to_string(n));
  LogMessage(description);
  LogMessage("Message: " + message);
  LogMessage("Info: " + Info);
  std::string detail, stackText;
  int result = mrCancel;
  if (Error_Ignore_List().FindAddress(n)) {
    result = mrAll;
    LogMessage("VQ#" + std::to_string(n) + " found in IgnoreList");
  } else if (dynamic_cast<const EAbort*>(&e) == nullptr && message != kUserCancelNoShow) {
    detail = Detail_Of(e);
    std::vector<std::string> stack = Stack_Of(e);
    stackText = Error_Stack_Text(stack, false);
    result = Ask_User(Info, Buttons, n, description, message, detail, stack);
    if (result == mrAll) Error_Ignore_List().AddAddress(n);
  }
  LogMessage(detail);
  LogMessage(stackText);
  LogMessage(std::string("Action: ") + Action_Text(result));
  LogMessage("---");
  Error_Handler_Entered = true;
  Handled_Exception = Current_If(e);
  return result;
}

bool Error_Already_Handled(const std::exception& e) {
  return Error_Handler_Entered && Handled_Exception && Current_If(e) == Handled_Exception;
}

void Clear_Error_Handler_Entered() {
  Error_Handler_Entered = false;
  Handled_Exception = nullptr;
}

}  // namespace rq
